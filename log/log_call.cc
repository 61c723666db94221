#include "log/log_call.h"

#include <memory>
#include <new>

#include "log/log_event.h"
#include "log/log_file_head.h"
#include "log/log_queue.h"
#include "log/log_sink.h"
#include "port/clock.h"
#include "port/thread_slot.h"

namespace {

// The record a thread's log calls print into before the queue copies it:
// its text buffers stay in this thread's cache and keep their room from one
// call to the next. Held through the platform's thread slot rather than as
// a thread_local object: the Windows build can release a thread_local's
// storage before its destructor runs, and threads that log and then end are
// common here (the timer, each server's row helper).
struct ScratchRecord {
  LogEvent event;
  bool busy = false;  // a log call made while this one prints (a signal's) takes a record of its own
};

void ReleaseScratch(void* scratch) { delete static_cast<ScratchRecord*>(scratch); }

// Null only when the system has no thread slot left (or memory).
ScratchRecord* ThisThreadsScratch() {
  static os::ThreadSlot* const slot = new os::ThreadSlot(ReleaseScratch);
  auto* scratch = static_cast<ScratchRecord*>(slot->Get());
  if (scratch || !slot->IsValid()) return scratch;
  scratch = new (std::nothrow) ScratchRecord;
  if (scratch && !slot->Set(scratch)) {
    delete scratch;
    scratch = nullptr;
  }
  return scratch;
}

void Stamp(LogEvent& e, int32_t level, uint32_t eventId) {
  // At the timer tick's resolution, as the Windows local time always is:
  // the precise clock was some 15 % of the row helper's time on a virtual
  // machine, where reading it is dear.
  e.localTime = os::CoarseLocalTime();
  e.tickCount = os::CoarseTickCount();
  e.eventId = eventId;
  e.threadId = os::CurrentThreadId();
  e.level = level;
  e.fileHead = LogFileHeadScope::Active();
  e.sinkNotice = SinkNoticeScope::Active();
  // The scratch record still holds what the last call left there.
  if (!e.source.Empty()) e.source.Clear();
}

// The thread's scratch record for one log call, stamped, or a record of
// the call's own when the scratch one is taken or cannot be had.
class CallRecord {
 public:
  CallRecord(int32_t level, uint32_t eventId) : scratch_(ThisThreadsScratch()) {
    if (scratch_ && !scratch_->busy) {
      scratch_->busy = true;
      event_ = &scratch_->event;
    } else {
      scratch_ = nullptr;
      own_ = std::make_unique<LogEvent>();
      event_ = own_.get();
    }
    Stamp(*event_, level, eventId);
  }
  ~CallRecord() {
    if (scratch_) scratch_->busy = false;
  }
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  LogEvent& Event() { return *event_; }

 private:
  ScratchRecord* scratch_;
  std::unique_ptr<LogEvent> own_;
  LogEvent* event_ = nullptr;
};

void Enqueue(LogQueue& queue, LogEvent& e) {
  FinishMessage(e.message);
  if (e.fileHead) {
    if (LogFileHeadWriter* writer = LogFileHeadScope::Writer()) {
      writer->WriteHeadLine(e);
      return;
    }
  }
  queue.Append(e);
}

}  // namespace

void QueueNarrow(LogQueue& queue, bool always, const char* source, int32_t level, uint32_t eventId,
                 const char* format, va_list args) {
  if (!always && !queue.IsRunning()) return;
  CallRecord record(level, eventId);
  LogEvent& e = record.Event();
  if (source) e.source.Assign(source);
  e.message.FormatV(format, args);
  Enqueue(queue, e);
}

void QueueWide(LogQueue& queue, const char16_t* source, int32_t level, uint32_t eventId, const char16_t* format,
               va_list args) {
  if (!queue.IsRunning()) return;
  CallRecord record(level, eventId);
  LogEvent& e = record.Event();
  if (source) e.source.Assign(source);
  e.message.FormatWV(format, args);
  Enqueue(queue, e);
}
