// The record a program fills to configure the logger before StartLogger.
#pragma once

#include <cstdint>
#include <memory>

// The choices a program makes, carried unchanged from the settings record
// into the logger's configuration.
struct LoggerChoices {
  int32_t DebugLogLevel = 0;
  int32_t EventLogLevel = 0;
  int32_t SysLogLevel = 0;
  int32_t ConsoleLogLevel = 0;
  int32_t SysLogFacility = 0;
  int32_t DebugLogSize = 0;
  bool DebugLogDailyFile = false;
  int32_t DebugLogMaxEventQueue = 0;
  int32_t DebugLogMaxDailyFileAge = 0;
  bool BlockingSyslog = true;
  bool AddSyslogHeader = true;
  bool DebugLogAutoRoll = false;
};

struct LoggerSettings : LoggerChoices {
  static constexpr size_t kNameSize = 257;
  static constexpr size_t kHostListSize = 2048;

  LoggerSettings();

  std::unique_ptr<char[]> applicationName;  // kNameSize bytes, zero-filled
  std::unique_ptr<char[]> SysLogHost;       // kHostListSize bytes
  std::unique_ptr<char[]> DebugLogFile;     // kNameSize bytes
};
