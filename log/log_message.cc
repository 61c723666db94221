/*
 * Forwards each log call to QueueNarrow or QueueWide with the queue of Logger(), so the overloads
 * differ only in the arguments they fill in. An overload without a source passes null, and one
 * without an event id passes 0. The variadic ones pair va_start and va_end around that single
 * call.
 */
#include "log/log_message.h"

#include <cstdarg>

#include "log/debug_logger.h"
#include "log/log_call.h"

// The caller keeps ownership of args: it runs va_end itself, and must not read further arguments
// from the list after this returns.
void LogMessageV(int32_t level, const char* format, va_list args) {
  QueueNarrow(Logger().Queue(), false, nullptr, level, 0, format, args);
}

void LogMessage(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  QueueNarrow(Logger().Queue(), false, nullptr, level, 0, format, args);
  va_end(args);
}

void LogMessage(const char* source, int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  QueueNarrow(Logger().Queue(), false, source, level, 0, format, args);
  va_end(args);
}

// The second argument's type picks the overload: LogMessage(3, 1001u, "x") sets event id 1001,
// LogMessage(3, "x") leaves it 0.
void LogMessage(int32_t level, uint32_t eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  QueueNarrow(Logger().Queue(), false, nullptr, level, eventId, format, args);
  va_end(args);
}

void LogMessage(const char* source, int32_t level, uint32_t eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  QueueNarrow(Logger().Queue(), false, source, level, eventId, format, args);
  va_end(args);
}

void LogMessageW(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  QueueWide(Logger().Queue(), nullptr, level, 0, format, args);
  va_end(args);
}

void LogMessageW(const char16_t* source, int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  QueueWide(Logger().Queue(), source, level, 0, format, args);
  va_end(args);
}

void LogMessageW(int32_t level, uint32_t eventId, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  QueueWide(Logger().Queue(), nullptr, level, eventId, format, args);
  va_end(args);
}

void LogMessageW(const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  QueueWide(Logger().Queue(), source, level, eventId, format, args);
  va_end(args);
}

// The only entry point here passing true, which keeps the record while the running flag is clear.
void LogMessageAlways(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  QueueNarrow(Logger().Queue(), true, nullptr, level, 0, format, args);
  va_end(args);
}
