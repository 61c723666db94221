#include "log/event_log_sink.h"

#include <cstdio>
#include <cstring>

#include "log/log_event.h"
#include "platform/registry_key.h"
#include "port/event_log.h"
#include "port/system_info.h"

namespace {

const char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr uint32_t kTypesSupported = 7;  // error, warning and information

bool Registered(const char* keyPath, const char* program) {
  RegistryKey key;
  if (!key.Open(keyPath, false)) return false;
  uint32_t types = 0;
  char file[520] = {};
  return key.ReadDword("TypesSupported", &types) && types == kTypesSupported &&
         key.ReadString("EventMessageFile", file, sizeof file) && std::strcmp(file, program) == 0;
}

// Needs the right to write under the local machine's key, which on Windows
// only an elevated process has; false when it is missing.
bool Register(const char* keyPath, const char* program) {
  RegistryKey key;
  return key.Create(keyPath) && key.WriteDword("TypesSupported", kTypesSupported) &&
         key.WriteString("EventMessageFile", program);
}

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
    char program[260] = {};
    // Values already right are left alone: rewriting them needs an
    // administrator, and a run without one would fail every time.
    if (os::ProgramPath(program, sizeof program) != 0 && !Registered(keyPath, program) &&
        !Register(keyPath, program)) {
      // Once per start of the logger, so once per run.
      ReportAlways(2, "Event source '%s' could not be registered (run the program once as an administrator); "
                   "the event log shows its entries without their text",
                   config_.syslogTag.c_str());
    }
    // Without the registry values the source is still registered: its
    // entries then carry the line as their only text.
    source_ = os::EventLogSource::Open(config_.syslogTag.c_str());
  }

  int32_t HighestLevel() const override { return config_.EventLogEnabled ? config_.EventLogLevel : INT32_MIN; }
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
