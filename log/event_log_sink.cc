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
    OsVersionInfo version{};
    version.osVersionInfoSize = kOsVersionInfoSize;
    if (!GetVersionExA(&version) || version.platformId != VER_PLATFORM_WIN32_NT) return;

    char keyPath[260];
    snprintf(keyPath, sizeof keyPath, "%s%s", kSourceKey, config_.syslogTag.c_str());
    RegistryKey key;
    char program[260] = {};
    // Without the right to write the key the source is still registered below.
    if (key.Create(keyPath) && GetModuleFileNameA(program, sizeof program) != 0) {
      key.WriteDword("TypesSupported", 7);
      key.WriteString("EventMessageFile", program);
    }
    key.Close();
    source_ = RegisterEventSourceA(nullptr, config_.syslogTag.c_str());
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
        type = EVENTLOG_ERROR_TYPE;
        defaultId = 0xEFFF2710u;
        break;
      case 2:
        type = EVENTLOG_WARNING_TYPE;
        defaultId = 0xAFFF4E20u;
        break;
      case 3:
        type = EVENTLOG_INFORMATION_TYPE;
        defaultId = 0x6FFF7530u;
        break;
      case 5:
        type = EVENTLOG_INFORMATION_TYPE;
        defaultId = 0x6FFFC350u;
        break;
      default:
        return;  // details (level 4) never reach the event log
    }
    const char16_t* strings[1] = {record.message.Wide()};
    ReportEventW(source_, type, 0, record.eventId != 0 ? record.eventId : defaultId, nullptr, 1, 0, strings, nullptr);
  }

  void Close() override {
    if (!source_) return;
    DeregisterEventSource(source_);
    source_ = nullptr;
  }

 private:
  const LoggerConfig& config_;
  EventSourceHandle source_ = nullptr;
};

}  // namespace

std::unique_ptr<LogSink> MakeEventLogSink(const LoggerConfig& config) { return std::make_unique<EventLogSink>(config); }
