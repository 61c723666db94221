#include "log/log_queue.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "port/clock.h"
#include "port/thread_slot.h"

namespace {

void FreeChain(LogEvent* e) {
  while (e) {
    LogEvent* next = e->next;
    delete e;
    e = next;
  }
}

// Pooled records a logging thread took for itself; freed when it ends.
// Held through the platform's thread slot rather than as a thread_local
// object: the Windows build can release a thread_local's storage before its
// destructor runs, and threads that log and then end are common here (the
// timer, each server's row helper).
struct LocalRecords {
  const LogQueue* owner = nullptr;
  LogEvent* head = nullptr;
  ~LocalRecords() { FreeChain(head); }
};

void ReleaseLocalRecords(void* local) { delete static_cast<LocalRecords*>(local); }

// This thread's list, made on its first log call; null only when the
// system has no thread slot left (or memory), when records are made afresh.
LocalRecords* ThisThreadsRecords() {
  static os::ThreadSlot* const slot = new os::ThreadSlot(ReleaseLocalRecords);
  auto* local = static_cast<LocalRecords*>(slot->Get());
  if (local || !slot->IsValid()) return local;
  local = new (std::nothrow) LocalRecords;
  if (local && !slot->Set(local)) {
    delete local;
    local = nullptr;
  }
  return local;
}

}  // namespace

size_t RecordBytes(const LogEvent& event) {
  return sizeof(LogEvent) + event.source.Footprint() + event.message.Footprint() + event.print.Footprint();
}

LogQueue::~LogQueue() {
  // Clean-up at process exit: whatever is still queued is freed unwritten.
  FreeChain(head_);
  head_ = nullptr;
  tail_ = &head_;
  for (const PooledBatch& batch : pool_) FreeChain(batch.head);
  pool_.clear();
}

void LogQueue::SetRunning(bool running) {
  running_.store(running, std::memory_order_release);
  if (!running) WakeWaiters();
}

void LogQueue::Open() {
  CriticalSectionGuard guard(lock_);
  closed_ = false;
}

void LogQueue::Close() {
  {
    CriticalSectionGuard guard(lock_);
    closed_ = true;
  }
  WakeWaiters();
}

std::unique_ptr<LogEvent> LogQueue::NewRecord() {
  // A caller takes a whole batch at once into a list of its own, so a busy
  // caller meets the logging thread at the pool lock once per batch rather
  // than once per record.
  LocalRecords* local = ThisThreadsRecords();
  if (!local) return std::make_unique<LogEvent>();
  if (local->owner != this) {
    FreeChain(local->head);
    local->head = nullptr;
    local->owner = this;
  }
  if (!local->head) {
    std::lock_guard<std::mutex> guard(poolLock_);
    if (!pool_.empty()) {
      local->head = pool_.back().head;
      pooledBytes_ -= pool_.back().bytes;
      pool_.pop_back();
    }
  }
  LogEvent* e = local->head;
  if (!e) return std::make_unique<LogEvent>();
  local->head = e->next;
  // Pooled records lie scattered. The next one was fetched ahead on the
  // call before, so the room its log call writes and the record after it
  // can be on their way while this one is filled.
  if (local->head) {
    __builtin_prefetch(local->head->print.Storage(), 1);
    if (local->head->next) __builtin_prefetch(local->head->next, 1);
  }
  e->next = nullptr;
  return std::unique_ptr<LogEvent>(e);
}

void LogQueue::WaitForRoom() {
  // Bounded: a logging thread that does not come back (a sink that hangs)
  // costs each call at most this wait, never the record.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestWaitMs);
  std::unique_lock<std::mutex> lock(roomLock_);
  waiters_.fetch_add(1, std::memory_order_relaxed);
  room_.wait_until(lock, until, [this] { return Count() < Limit() || !IsRunning(); });
  waiters_.fetch_sub(1, std::memory_order_relaxed);
}

void LogQueue::WakeWaiters() {
  if (waiters_.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(roomLock_);
  room_.notify_all();
}

void LogQueue::Append(LogEvent* event) {
  event->next = nullptr;
  if (Count() >= Limit() && IsRunning()) {
    // Only a logging thread that drains makes room, and it never waits for itself.
    const uint32_t drain = drainThread_.load(std::memory_order_relaxed);
    if (drain != 0 && drain != os::CurrentThreadId()) WaitForRoom();
  }
  CriticalSectionGuard guard(lock_);
  if (!lock_.IsValid() || closed_) {
    // The logger has stopped (or the queue outlived its lock at process
    // exit): nobody will write this record.
    delete event;
    return;
  }
  *tail_ = event;
  tail_ = &event->next;
  // Changed under the lock alone; read without it.
  count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

std::unique_ptr<LogEvent> LogQueue::Take(int32_t* countAfter) {
  LogEvent* e = nullptr;
  int32_t left = 0;
  {
    CriticalSectionGuard guard(lock_);
    e = head_;
    if (e) {
      head_ = e->next;
      if (!head_) tail_ = &head_;
      left = count_.load(std::memory_order_relaxed) - 1;
      count_.store(left, std::memory_order_relaxed);
    }
  }
  if (e) {
    e->next = nullptr;
    CompleteMessage(*e);
  }
  if (countAfter) *countAfter = left;
  WakeWaiters();
  return std::unique_ptr<LogEvent>(e);
}

LogEvent* LogQueue::TakeChain(int32_t* taken) {
  LogEvent* chain;
  {
    CriticalSectionGuard guard(lock_);
    chain = head_;
    if (taken) *taken = count_.load(std::memory_order_relaxed);
    head_ = nullptr;
    tail_ = &head_;
    count_.store(0, std::memory_order_relaxed);
  }
  WakeWaiters();
  return chain;
}

void LogQueue::Recycle(LogEvent* chain) {
  if (!chain) return;
  size_t room;
  {
    std::lock_guard<std::mutex> guard(poolLock_);
    const size_t most = PoolRoom();
    room = pooledBytes_ < most ? most - pooledBytes_ : 0;
  }
  // The records are kept as they come, linked as they were queued and with
  // their texts in place: the logging thread only reads them, and the log
  // call that reuses one wipes what it overwrites. What does not fit is
  // freed, wiped by the records' own destructors.
  size_t keptBytes = 0;
  LogEvent* last = nullptr;
  for (LogEvent* e = chain; e; e = e->next) {
    const size_t bytes = RecordBytes(*e);
    if (keptBytes + bytes > room) break;
    keptBytes += bytes;
    last = e;
  }
  LogEvent* rest = last ? last->next : chain;
  if (last) last->next = nullptr;
  FreeChain(rest);
  if (!last) return;
  std::lock_guard<std::mutex> guard(poolLock_);
  pool_.push_back({chain, keptBytes});
  pooledBytes_ += keptBytes;
}

size_t LogQueue::PoolRoom() const {
  return 2 * static_cast<size_t>(std::max(Limit(), kDefaultLimit)) * kPooledRecordBytes;
}

size_t LogQueue::PooledBytes() {
  std::lock_guard<std::mutex> guard(poolLock_);
  return pooledBytes_;
}

std::vector<std::unique_ptr<LogEvent>> LogQueue::TakeAll() {
  std::vector<std::unique_ptr<LogEvent>> all;
  while (auto e = Take()) all.push_back(std::move(e));
  return all;
}
