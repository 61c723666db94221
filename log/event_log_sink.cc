// Placeholder until the event log stand-in lands.
#include "log/event_log_sink.h"

namespace {
class NoEventLog : public LogSink {
 public:
  void Write(const LogRecord&) override {}
};
}  // namespace

std::unique_ptr<LogSink> MakeEventLogSink(const LoggerConfig&) { return std::make_unique<NoEventLog>(); }
