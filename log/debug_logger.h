// The process-wide logger: its queue, its configuration, start and stop.
#pragma once

#include "log/log_queue.h"
#include "log/logger_config.h"
#include "log/logger_settings.h"

class DebugLogger {
 public:
  DebugLogger();
  ~DebugLogger();

  LogQueue& Queue() { return queue_; }
  const LoggerConfig& Config() const { return config_; }

 private:
  LogQueue queue_;
  LoggerConfig config_;
};

// The one logger; constructed on first use, lives until process exit.
DebugLogger& Logger();

// True once the logging thread runs with its sinks open.
bool StartLogger(const LoggerSettings& settings);
// Returns when every queued record is written and the sinks are closed.
void StopLogger();
