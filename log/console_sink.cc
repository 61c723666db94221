#include "log/console_sink.h"

#include "log/log_event.h"

void ConsoleSink::Write(const LogRecord& record) {
  if (!config_.ConsoleLogEnabled) return;
  if (!PassesThreshold(record.level, config_.ConsoleLogLevel)) return;
  const os::SystemTime& t = record.localTime;
  // Narrow only: a C stream cannot carry wide and narrow output side by side,
  // and the rest of the program prints narrow text to standard output.
  fprintf(out_, "[%05lu] (%02d:%02d:%02d.%03d):{0x%04X} %s\n", RecordNumber(record.eventId, record.level), t.hour,
          t.minute, t.second, t.milliseconds, record.threadId, record.message.Narrow());
  fflush(out_);
}

std::unique_ptr<LogSink> MakeConsoleSink(const LoggerConfig& config) { return std::make_unique<ConsoleSink>(config); }
