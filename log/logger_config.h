// The logger's working configuration, shared read-only with its sinks. Only
// StartLogger writes it, before the logging thread starts.
#pragma once

#include <cstdint>
#include <string>

class ReopenListener;

struct LoggerConfig {
  int32_t DebugLogLevel = 3;
  int32_t EventLogLevel = 2;
  int32_t SysLogLevel = 3;
  int32_t ConsoleLogLevel = 3;
  int32_t SysLogFacility = 0;
  int32_t DebugLogSize = 2000000;
  bool DebugLogDailyFile = false;
  std::string applicationName;
  std::string SysLogHost;
  std::string DebugLogFile;
  std::string syslogTag;  // copied from applicationName when the logging thread starts
  int32_t DebugLogMaxEventQueue = 0;
  int32_t DebugLogMaxDailyFileAge = 0;
  bool BlockingSyslog = true;
  bool AddSyslogHeader = true;
  bool DebugLogAutoRoll = false;
  bool DebugLogEnabled = true;
  bool SysLogEnabled = true;
  bool ConsoleLogEnabled = false;
  bool EventLogEnabled = true;
  ReopenListener* reopenListener = nullptr;
  int32_t DebugLogEncoding = 0;
};
