#include "log/log_queue.h"

#include <chrono>
#include <cstring>
#include <new>

#include "port/clock.h"
#include "port/prefetch.h"
#include "port/secure_memory.h"

namespace {

void FreeChain(LogEvent* e) {
  while (e) {
    LogEvent* next = e->next;
    delete e;
    e = next;
  }
}

// A record in the ring: this header, then the source's UTF-16 units, then
// the message, as bytes when it is printable ASCII held narrow (most lines)
// and as UTF-16 units otherwise. Records start on 8-byte boundaries; one
// that would not fit before the ring's end leaves a skip record there and
// starts again at the ring's start.
struct RingHead {
  uint32_t bytes;  // the whole record's, padding included
  uint32_t flags;
  uint32_t sourceUnits;
  uint32_t messageUnits;
  uint32_t tickCount;
  uint32_t eventId;
  uint32_t threadId;
  int32_t level;
  os::SystemTime localTime;
};
static_assert(sizeof(RingHead) % 8 == 0, "records stay 8-byte aligned");

constexpr uint32_t kSkip = 1;
constexpr uint32_t kFileHead = 2;
constexpr uint32_t kSinkNotice = 4;
constexpr uint32_t kWideMessage = 8;

// Larger records take the linked list: one could not otherwise fit beside
// a batch that holds most of the ring.
constexpr size_t kLargestRingRecord = LogQueue::kRingBytes / 8;

// How far past a new record its writer asks for the ring's room in its own
// cache. The ring's lines were last read by the logging thread, and a store
// into a line another processor holds waits for it, as does the lock's
// release after the copy: the row helper of a survey of 100,000 users
// through the TDS peer took 0.057 s for its rows against 0.079 s without
// (medians of 20 runs, bench/results/2027-01-04-survey-diagnostics-start.txt).
constexpr uint64_t kRingWriteAhead = 4096;

// Asks for every line of the `bytes` at `kRingWriteAhead` past `from`, the
// last one included; as the records follow one another, each line of the
// ring is asked for once.
void PrefetchRingRoom(const unsigned char* ring, uint64_t from, size_t bytes) {
  const uint64_t start = from + kRingWriteAhead;
  const uint64_t end = start + bytes;
  for (uint64_t at = start; at < end; at += 64) os::PrefetchForWrite(ring + at % LogQueue::kRingBytes);
  os::PrefetchForWrite(ring + (end - 1) % LogQueue::kRingBytes);
}

size_t Padded(size_t bytes) { return (bytes + 7) & ~size_t{7}; }

}  // namespace

LogQueue::LogQueue() : ring_(new unsigned char[kRingBytes]) {}

LogQueue::~LogQueue() {
  // Clean-up at process exit: whatever is still queued is freed unwritten.
  alive_.store(false, std::memory_order_relaxed);
  FreeChain(overflowHead_);
  overflowHead_ = nullptr;
  overflowTail_ = &overflowHead_;
  // The ring keeps the texts of the records written last: they go with it.
  const uint64_t used = ringTail_ < kRingBytes ? ringTail_ : kRingBytes;
  os::WipeMemory(ring_.get(), static_cast<size_t>(used));
}

void LogQueue::SetRunning(bool running) {
  running_.store(running, std::memory_order_release);
  if (running) return;
  // Under the lock a waiter registers with: each one either registered
  // before the flag fell and is woken here, or sees it down.
  std::lock_guard<std::mutex> lock(roomLock_);
  room_.notify_all();
}

void LogQueue::Open() {
  LinksGuard guard(linksLock_);
  closed_ = false;
}

void LogQueue::Close() {
  {
    LinksGuard guard(linksLock_);
    closed_ = true;
  }
  WakeWaiters();
}

bool LogQueue::WaitForRoom() {
  // Bounded: a logging thread that does not come back (a sink that hangs)
  // costs each call at most this wait, never the record.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestWaitMs);
  std::unique_lock<std::mutex> lock(roomLock_);
  if (!IsRunning()) return false;
  waiters_.fetch_add(1, std::memory_order_relaxed);
  room_.wait_until(lock, until, [this] { return Count() < Limit() || !IsRunning(); });
  return true;
}

void LogQueue::DoneWaiting() {
  {
    std::lock_guard<std::mutex> lock(roomLock_);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
  room_.notify_all();
}

void LogQueue::AwaitWaiters() {
  std::unique_lock<std::mutex> lock(roomLock_);
  room_.wait(lock, [this] { return waiters_.load(std::memory_order_relaxed) == 0; });
}

void LogQueue::WakeWaiters() {
  if (waiters_.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(roomLock_);
  room_.notify_all();
}

void LogQueue::Append(const LogEvent& event) {
  bool waited = false;
  if (Count() >= Limit() && IsRunning()) {
    // Only a logging thread that drains makes room, and it never waits for itself.
    const uint32_t drain = drainThread_.load(std::memory_order_relaxed);
    if (drain != 0 && drain != os::CurrentThreadId()) waited = WaitForRoom();
  }
  const char* narrow = event.message.PrintableNarrow();
  const std::u16string* wide = narrow ? nullptr : &event.message.Str();
  const size_t messageUnits = narrow ? event.message.Length() : wide->size();
  const size_t sourceUnits = event.source.Empty() ? 0 : event.source.Str().size();
  const size_t sourceBytes = sourceUnits * sizeof(char16_t);
  const size_t messageBytes = narrow ? messageUnits : messageUnits * sizeof(char16_t);
  const size_t bytes = Padded(sizeof(RingHead) + sourceBytes + messageBytes);
  {
    LinksGuard guard(linksLock_);
    if (!alive_.load(std::memory_order_relaxed) || (closed_ && !waited && !event.fileHead)) {
      // The logger has stopped (or the queue outlived its lock at process
      // exit): nobody will write this record.
    } else {
      const size_t offset = static_cast<size_t>(ringTail_ % kRingBytes);
      const size_t skip = offset + bytes > kRingBytes ? kRingBytes - offset : 0;
      if (overflowHead_ || bytes > kLargestRingRecord || ringTail_ + skip + bytes - ringHead_ > kRingBytes) {
        // Copied here under the lock as a rare case, so that the order
        // between it and the ring's records is that of the appends.
        auto* copy = new LogEvent(event);
        copy->next = nullptr;
        *overflowTail_ = copy;
        overflowTail_ = &copy->next;
      } else {
        if (skip > 0) {
          RingHead mark{};
          mark.bytes = static_cast<uint32_t>(skip);
          mark.flags = kSkip;
          std::memcpy(ring_.get() + offset, &mark, sizeof mark.bytes + sizeof mark.flags);
          ringTail_ += skip;
        }
        unsigned char* at = ring_.get() + ringTail_ % kRingBytes;
        PrefetchRingRoom(ring_.get(), ringTail_, bytes);
        RingHead head;
        head.bytes = static_cast<uint32_t>(bytes);
        head.flags = (event.fileHead ? kFileHead : 0) | (event.sinkNotice ? kSinkNotice : 0) |
                     (narrow ? 0 : kWideMessage);
        head.sourceUnits = static_cast<uint32_t>(sourceUnits);
        head.messageUnits = static_cast<uint32_t>(messageUnits);
        head.tickCount = event.tickCount;
        head.eventId = event.eventId;
        head.threadId = event.threadId;
        head.level = event.level;
        head.localTime = event.localTime;
        std::memcpy(at, &head, sizeof head);
        at += sizeof head;
        if (sourceUnits > 0) std::memcpy(at, event.source.Str().data(), sourceBytes);
        at += sourceBytes;
        std::memcpy(at, narrow ? static_cast<const void*>(narrow) : static_cast<const void*>(wide->data()),
                    messageBytes);
        ringTail_ += bytes;
      }
      // Changed under the lock alone; read without it.
      count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  // The last drain waits for this record once the queue has stopped.
  if (waited) DoneWaiting();
}

namespace {

// Reads the record at `at` (not a skip record) into *into; returns its bytes.
uint32_t ReadRingRecord(const unsigned char* at, LogEvent* into) {
  RingHead head;
  std::memcpy(&head, at, sizeof head);
  into->next = nullptr;
  into->tickCount = head.tickCount;
  into->eventId = head.eventId;
  into->threadId = head.threadId;
  into->level = head.level;
  into->localTime = head.localTime;
  into->fileHead = (head.flags & kFileHead) != 0;
  into->sinkNotice = (head.flags & kSinkNotice) != 0;
  const unsigned char* text = at + sizeof head;
  if (head.sourceUnits > 0) {
    into->source.AssignUnits(text, head.sourceUnits);
  } else if (!into->source.Empty()) {
    into->source.Clear();
  }
  text += head.sourceUnits * sizeof(char16_t);
  if (head.flags & kWideMessage) {
    into->message.AssignUnits(text, head.messageUnits);
  } else {
    into->message.AssignPrintable(reinterpret_cast<const char*>(text), head.messageUnits);
  }
  return head.bytes;
}

// The position of the first record at or after `at` that is not a skip record.
uint64_t PastSkips(const unsigned char* ring, uint64_t at, uint64_t end) {
  while (at < end) {
    uint32_t fields[2];
    std::memcpy(fields, ring + at % LogQueue::kRingBytes, sizeof fields);
    if ((fields[1] & kSkip) == 0) break;
    at += fields[0];
  }
  return at;
}

}  // namespace

std::unique_ptr<LogEvent> LogQueue::Take(int32_t* countAfter) {
  std::unique_ptr<LogEvent> e;
  int32_t left = 0;
  {
    LinksGuard guard(linksLock_);
    ringHead_ = PastSkips(ring_.get(), ringHead_, ringTail_);
    if (ringHead_ < ringTail_) {
      e = std::make_unique<LogEvent>();
      ringHead_ += ReadRingRecord(ring_.get() + ringHead_ % kRingBytes, e.get());
    } else if (overflowHead_) {
      e.reset(overflowHead_);
      overflowHead_ = e->next;
      if (!overflowHead_) overflowTail_ = &overflowHead_;
      e->next = nullptr;
    }
    if (e) {
      left = count_.load(std::memory_order_relaxed) - 1;
      count_.store(left, std::memory_order_relaxed);
    }
  }
  if (countAfter) *countAfter = left;
  WakeWaiters();
  return e;
}

LogQueue::Batch LogQueue::TakeBatch(int32_t* taken) {
  Batch batch;
  {
    LinksGuard guard(linksLock_);
    batch.next = ringHead_;
    batch.end = ringTail_;
    batch.overflow = overflowHead_;
    overflowHead_ = nullptr;
    overflowTail_ = &overflowHead_;
    if (taken) *taken = count_.load(std::memory_order_relaxed);
    count_.store(0, std::memory_order_relaxed);
  }
  WakeWaiters();
  return batch;
}

bool LogQueue::NextRecord(Batch& batch, LogEvent* into) {
  // The batch's part of the ring is this thread's until Release: callers
  // write only past its end, so it is read without the lock.
  batch.next = PastSkips(ring_.get(), batch.next, batch.end);
  if (batch.next < batch.end) {
    batch.next += ReadRingRecord(ring_.get() + batch.next % kRingBytes, into);
    return true;
  }
  LogEvent* e = batch.overflow;
  if (!e) return false;
  batch.overflow = e->next;
  LogEvent* keep = into->next;
  *into = *e;
  into->next = keep;
  delete e;
  return true;
}

void LogQueue::Release(Batch& batch) {
  FreeChain(batch.overflow);
  batch.overflow = nullptr;
  {
    LinksGuard guard(linksLock_);
    ringHead_ = batch.end;
  }
  batch.next = batch.end;
}

size_t LogQueue::RingBytesHeld() {
  LinksGuard guard(linksLock_);
  return static_cast<size_t>(ringTail_ - ringHead_);
}

std::vector<std::unique_ptr<LogEvent>> LogQueue::TakeAll() {
  std::vector<std::unique_ptr<LogEvent>> all;
  while (auto e = Take()) all.push_back(std::move(e));
  return all;
}
