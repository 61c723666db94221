#include "log/console_sink.h"

#include <atomic>
#include <cerrno>
#include <string>

#include "log/log_event.h"
#include "port/console_output.h"
#include "port/console_status.h"

namespace {

std::atomic<bool> gConsoleLost{false};

}  // namespace

void ConsoleSink::Write(const LogRecord& record) {
  if (!config_.ConsoleLogEnabled || lost_) return;
  if (!PassesThreshold(record.level, config_.ConsoleLogLevel)) return;
  const os::SystemTime& t = record.localTime;
  errno = 0;
  bool ok;
  {
    os::ConsoleLineGuard guard;
    char head[64];
    const int n = snprintf(head, sizeof head, "[%05lu] (%02d:%02d:%02d.%03d):{0x%04X} ",
                           RecordNumber(record.eventId, record.level), t.hour, t.minute, t.second, t.milliseconds,
                           record.threadId);
    // A console takes the line as Unicode, so that names outside the code
    // page show as they are.
    std::u16string line(head, head + (n > 0 ? n : 0));
    line += record.message.Wide();
    line += u'\n';
    if (os::WriteConsoleUnicode(out_, line)) return;
    // Otherwise narrow, as the rest of the program prints to standard
    // output: a C stream cannot carry wide and narrow output side by side.
    ok = fprintf(out_, "[%05lu] (%02d:%02d:%02d.%03d):{0x%04X} %s\n", RecordNumber(record.eventId, record.level),
                 t.hour, t.minute, t.second, t.milliseconds, record.threadId, record.message.Narrow()) >= 0;
    ok = fflush(out_) == 0 && ok;
  }
  if (!ok) {
    // A reader that went away stays away: later lines would fail the same.
    lost_ = true;
    lossError_ = errno != 0 ? errno : EIO;
    gConsoleLost.store(true);
  }
}

bool ConsoleSink::TakeLoss(int* error) {
  if (!lost_ || lossTaken_) return false;
  lossTaken_ = true;
  *error = lossError_;
  return true;
}

std::unique_ptr<LogSink> MakeConsoleSink(const LoggerConfig& config) { return std::make_unique<ConsoleSink>(config); }

bool ConsoleOutputLost() { return gConsoleLost.load(); }
