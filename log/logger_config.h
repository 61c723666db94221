// The logger's working configuration, shared read-only with its sinks. Only
// StartLogger writes it, before the logging thread starts.
#pragma once

#include <cstdint>
#include <string>

#include "log/logger_settings.h"

struct LoggerConfig : LoggerChoices {
  LoggerConfig() {
    DebugLogLevel = 3;
    EventLogLevel = 2;
    SysLogLevel = 3;
    ConsoleLogLevel = 3;
    DebugLogSize = 2000000;
  }

  std::string applicationName;
  std::string SysLogHost;
  std::string DebugLogFile;
  std::string syslogTag;  // copied from applicationName when the logging thread starts
  bool DebugLogEnabled = true;
  bool SysLogEnabled = true;
  bool ConsoleLogEnabled = false;
  bool EventLogEnabled = true;
  int32_t DebugLogEncoding = 0;
};
