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

 private:
  const LoggerConfig& config_;
  FILE* out_;
};

std::unique_ptr<LogSink> MakeConsoleSink(const LoggerConfig& config);
