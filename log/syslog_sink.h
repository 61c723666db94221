// The sink that sends records to syslog destinations over UDP or TCP.
#pragma once

#include <memory>

#include "log/log_sink.h"
#include "log/logger_config.h"

std::unique_ptr<LogSink> MakeSyslogSink(const LoggerConfig& config);
