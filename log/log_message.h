// The log call used everywhere: formats at once, stamps time, tick count and
// thread id, and appends one record to the logger's queue. Never waits for
// output; records are dropped while no logging thread runs.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "port/printf_format.h"

void LogMessage(int32_t level, const char* format, ...) QUORLEN_PRINTF_FORMAT(2, 3);
void LogMessage(const char* source, int32_t level, const char* format, ...) QUORLEN_PRINTF_FORMAT(3, 4);
void LogMessage(int32_t level, uint32_t eventId, const char* format, ...) QUORLEN_PRINTF_FORMAT(3, 4);
void LogMessage(const char* source, int32_t level, uint32_t eventId, const char* format, ...)
    QUORLEN_PRINTF_FORMAT(4, 5);

void LogMessageV(int32_t level, const char* format, va_list args) QUORLEN_PRINTF_FORMAT(2, 0);

// Wide formats: %s takes char16_t text, %hs narrow text.
void LogMessageW(int32_t level, const char16_t* format, ...);
void LogMessageW(const char16_t* source, int32_t level, const char16_t* format, ...);
void LogMessageW(int32_t level, uint32_t eventId, const char16_t* format, ...);
void LogMessageW(const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format, ...);

// Queues even while the running flag is clear (used while the log file opens).
void LogMessageAlways(int32_t level, const char* format, ...) QUORLEN_PRINTF_FORMAT(2, 3);
