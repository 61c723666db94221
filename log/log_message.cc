#include "log/log_message.h"

#include <cstdarg>
#include <memory>

#include "log/debug_logger.h"
#include "log/log_file_head.h"
#include "log/log_sink.h"
#include "port/clock.h"

namespace {

std::unique_ptr<LogEvent> NewEvent(int32_t level, uint32_t eventId) {
  auto e = Logger().Queue().NewRecord();
  e->localTime = os::LocalTime();
  e->tickCount = os::CoarseTickCount();
  e->eventId = eventId;
  e->threadId = os::CurrentThreadId();
  e->level = level;
  e->fileHead = LogFileHeadScope::Active();
  e->sinkNotice = SinkNoticeScope::Active();
  // A reused record still holds what its last use left there.
  if (!e->source.Empty()) e->source.Clear();
  e->print.Clear();
  return e;
}

void Enqueue(std::unique_ptr<LogEvent> e) {
  FinishMessage(e->message);
  Logger().Queue().Append(e.release());
}

void LogNarrow(bool always, const char* source, int32_t level, uint32_t eventId, const char* format,
               va_list args) {
  if (!always && !Logger().Queue().IsRunning()) return;
  auto e = NewEvent(level, eventId);
  if (source) e->source.Assign(source);
  // A plain format is printed on the logging thread, from copies of the
  // arguments: the caller pays for the copies alone.
  if (format && e->print.Capture(format, args)) {
    Logger().Queue().Append(e.release());
    return;
  }
  e->message.FormatV(format, args);
  Enqueue(std::move(e));
}

void LogWide(const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format, va_list args) {
  if (!Logger().Queue().IsRunning()) return;
  auto e = NewEvent(level, eventId);
  if (source) e->source.Assign(source);
  e->message.FormatWV(format, args);
  Enqueue(std::move(e));
}

}  // namespace

void LogMessageV(int32_t level, const char* format, va_list args) {
  LogNarrow(false, nullptr, level, 0, format, args);
}

void LogMessage(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(false, nullptr, level, 0, format, args);
  va_end(args);
}

void LogMessage(const char* source, int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(false, source, level, 0, format, args);
  va_end(args);
}

void LogMessage(int32_t level, uint32_t eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(false, nullptr, level, eventId, format, args);
  va_end(args);
}

void LogMessage(const char* source, int32_t level, uint32_t eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(false, source, level, eventId, format, args);
  va_end(args);
}

void LogMessageW(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogWide(nullptr, level, 0, format, args);
  va_end(args);
}

void LogMessageW(const char16_t* source, int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogWide(source, level, 0, format, args);
  va_end(args);
}

void LogMessageW(int32_t level, uint32_t eventId, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogWide(nullptr, level, eventId, format, args);
  va_end(args);
}

void LogMessageW(const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogWide(source, level, eventId, format, args);
  va_end(args);
}

void LogMessageAlways(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(true, nullptr, level, 0, format, args);
  va_end(args);
}
