/*
 * Both entry points take one path: test the running flag, stamp a record on the calling thread,
 * print source and message into it, then finish the text and queue it.
 */
#include "log/log_call.h"

#include <memory>

#include "log/log_event.h"
#include "log/log_file_head.h"
#include "log/log_queue.h"
#include "log/log_sink.h"
#include "port/clock.h"

namespace {

std::unique_ptr<LogEvent> NewEvent(LogQueue& queue, int32_t level, uint32_t eventId) {
  auto e = queue.NewRecord();
  e->localTime = os::LocalTime();
  e->tickCount = os::CoarseTickCount();
  e->eventId = eventId;
  e->threadId = os::CurrentThreadId();
  e->level = level;
  // The scope count is per thread, so it must be read here, on the calling thread, not when the
  // record is written.
  e->fileHead = LogFileHeadScope::Active();
  e->sinkNotice = SinkNoticeScope::Active();
  // A reused record still holds what its last use left there.
  if (!e->source.Empty()) e->source.Clear();
  return e;
}

void Enqueue(LogQueue& queue, std::unique_ptr<LogEvent> e) {
  FinishMessage(e->message);
  // Finishing comes first: once released, the record belongs to the queue, and the logging thread
  // may read or free it.
  queue.Append(e.release());
}

}  // namespace

void QueueNarrow(LogQueue& queue, bool always, const char* source, int32_t level, uint32_t eventId,
                 const char* format, va_list args) {
  if (!always && !queue.IsRunning()) return;
  auto e = NewEvent(queue, level, eventId);
  if (source) e->source.Assign(source);
  e->message.FormatV(format, args);
  Enqueue(queue, std::move(e));
}

void QueueWide(LogQueue& queue, const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format,
               va_list args) {
  if (!queue.IsRunning()) return;
  auto e = NewEvent(queue, level, eventId);
  if (source) e->source.Assign(source);
  e->message.FormatWV(format, args);
  Enqueue(queue, std::move(e));
}
