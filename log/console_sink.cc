#include "log/console_sink.h"

#include <string>

#include "log/log_event.h"
#include "port/console_output.h"

void ConsoleSink::Write(const LogRecord& record) {
  if (!config_.ConsoleLogEnabled) return;
  if (!PassesThreshold(record.level, config_.ConsoleLogLevel)) return;
  const os::SystemTime& t = record.localTime;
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
  // Otherwise narrow, as the rest of the program prints to standard output:
  // a C stream cannot carry wide and narrow output side by side.
  fprintf(out_, "[%05lu] (%02d:%02d:%02d.%03d):{0x%04X} %s\n", RecordNumber(record.eventId, record.level), t.hour,
          t.minute, t.second, t.milliseconds, record.threadId, record.message.Narrow());
  fflush(out_);
}

std::unique_ptr<LogSink> MakeConsoleSink(const LoggerConfig& config) { return std::make_unique<ConsoleSink>(config); }
