/*
 * Allocates the settings' text buffers zero-filled, so unset ones read as empty strings.
 */
#include "log/logger_settings.h"

LoggerSettings::LoggerSettings()
    : applicationName(new char[kNameSize]()),
      SysLogHost(new char[kHostListSize]()),
      DebugLogFile(new char[kNameSize]()) {}
