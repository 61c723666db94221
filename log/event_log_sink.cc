#include "log/event_log_sink.h"

#include <cstdio>

#include "log/log_event.h"
#include "platform/registry_key.h"
#include "port/event_log.h"
#include "port/system_info.h"

namespace {

const char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

class EventLogSink : public LogSink {
 public:
  explicit EventLogSink(const LoggerConfig& config) : config_(config) {}
  ~EventLogSink() override { Close(); }

  // Registers the event source under the syslog tag.
  void Open() override {
    if (!config_.EventLogEnabled || source_ || config_.syslogTag.empty()) return;
    os::OsVersionInfo version{};
    version.osVersionInfoSize = os::kOsVersionInfoSize;
    if (!os::QueryOsVersion(&version) || version.platformId != os::kPlatformNt) return;

    char keyPath[260];
    snprintf(keyPath, sizeof keyPath, "%s%s", kSourceKey, config_.syslogTag.c_str());
    RegistryKey key;
    char program[260] = {};
    // Without the right to write the key the source is still registered below.
    if (key.Create(keyPath) && os::ProgramPath(program, sizeof program) != 0) {
      key.WriteDword("TypesSupported", 7);
      key.WriteString("EventMessageFile", program);
    }
    key.Close();
    source_ = os::EventLogSource::Open(config_.syslogTag.c_str());
  }

  void Write(const LogRecord& record) override {
    if (!config_.EventLogEnabled) return;
    if (!PassesThreshold(record.level, config_.EventLogLevel)) return;
    if (!source_ || record.level > 5) return;
    uint16_t type;
    uint32_t defaultId;
    switch (record.level) {
      case 0:
      case 1:
        type = os::kEventError;
        defaultId = 0xEFFF2710u;
        break;
      case 2:
        type = os::kEventWarning;
        defaultId = 0xAFFF4E20u;
        break;
      case 3:
        type = os::kEventInformation;
        defaultId = 0x6FFF7530u;
        break;
      case 5:
        type = os::kEventInformation;
        defaultId = 0x6FFFC350u;
        break;
      default:
        return;  // details (level 4) never reach the event log
    }
    const char16_t* strings[1] = {record.message.Wide()};
    source_->Report(type, 0, record.eventId != 0 ? record.eventId : defaultId, strings, 1);
  }

  void Close() override { source_.reset(); }

 private:
  const LoggerConfig& config_;
  std::unique_ptr<os::EventLogSource> source_;
};

}  // namespace

std::unique_ptr<LogSink> MakeEventLogSink(const LoggerConfig& config) { return std::make_unique<EventLogSink>(config); }
