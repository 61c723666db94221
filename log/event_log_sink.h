// The sink that reports severe records to the system's event log under an
// event source named after the program.
#pragma once

#include <memory>

#include "log/log_sink.h"
#include "log/logger_config.h"

std::unique_ptr<LogSink> MakeEventLogSink(const LoggerConfig& config);
