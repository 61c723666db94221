// Placeholder until the logging thread lands: the queue only.
#include "log/debug_logger.h"

DebugLogger::DebugLogger() = default;
DebugLogger::~DebugLogger() = default;

DebugLogger& Logger() {
  static DebugLogger logger;
  return logger;
}

bool StartLogger(const LoggerSettings&) { return false; }
void StopLogger() {}
