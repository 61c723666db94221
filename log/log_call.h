// The making of a log call's record: formats it at once, stamps time, tick
// count and thread id, and appends it to the given queue. The public log calls and the
// logger's sink reports are built on it. Never waits for output; any thread
// may call.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "port/printf_format.h"

class LogQueue;

// `always` queues even while the queue's running flag is clear (used while
// the log file opens); `source` may be null.
void QueueNarrow(LogQueue& queue, bool always, const char* source, int32_t level, uint32_t eventId,
                 const char* format, va_list args) QUORLEN_PRINTF_FORMAT(6, 0);
// Wide formats: %s takes char16_t text, %hs narrow text. Dropped while the
// running flag is clear.
void QueueWide(LogQueue& queue, const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format,
               va_list args);
