// Placeholder until the syslog sink lands.
#include "log/syslog_sink.h"

namespace {
class NoSyslog : public LogSink {
 public:
  void Write(const LogRecord&) override {}
};
}  // namespace

std::unique_ptr<LogSink> MakeSyslogSink(const LoggerConfig&) { return std::make_unique<NoSyslog>(); }
