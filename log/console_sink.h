// The sink that prints records up to the console threshold to standard
// output, as narrow text in the ANSI code page, one flushed line each.
#pragma once

#include <cstdio>
#include <memory>

#include "log/log_sink.h"
#include "log/logger_config.h"

class ConsoleSink : public LogSink {
 public:
  explicit ConsoleSink(const LoggerConfig& config, FILE* out = stdout) : config_(config), out_(out) {}

  void Write(const LogRecord& record) override;
  int32_t HighestLevel() const override { return config_.ConsoleLogEnabled ? config_.ConsoleLogLevel : INT32_MIN; }

  // Once after the output went away (a closed pipe, a terminal gone): true
  // with the reason in *error; the sink prints nothing from then on.
  bool TakeLoss(int* error);

 private:
  const LoggerConfig& config_;
  FILE* out_;
  bool lost_ = false;
  bool lossTaken_ = false;
  int lossError_ = 0;
};

std::unique_ptr<LogSink> MakeConsoleSink(const LoggerConfig& config);

// Whether a console sink of this process lost its output. Any thread.
bool ConsoleOutputLost();
