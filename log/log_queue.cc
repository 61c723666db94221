#include "log/log_queue.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "port/clock.h"
#include "port/thread_slot.h"
#include "thread/critical_section.h"

namespace {

void FreeChain(LogEvent* e) {
  while (e) {
    LogEvent* next = e->next;
    delete e;
    e = next;
  }
}

}  // namespace

// Written batches kept for reuse, the latest last. A caller takes the latest
// whole: the records it reuses are those written last, so the memory that
// log calls cycle through stays about one batch in size however many records
// the pool holds.
struct LogRecordPool {
  struct Batch {
    LogEvent* head;
    size_t bytes;
  };
  CriticalSection lock;
  std::vector<Batch> batches;  // under lock, as are the counts
  size_t pooledBytes = 0;      // in `batches`
  // Batches taken by callers' threads, each counted until its thread takes
  // the next or ends: by then its records are in use, queued or back here.
  size_t lentBytes = 0;

  ~LogRecordPool() {
    for (const Batch& batch : batches) FreeChain(batch.head);
  }
};

namespace {

// Pooled records a logging thread took for itself; freed when it ends.
// Held through the platform's thread slot rather than as a thread_local
// object: the Windows build can release a thread_local's storage before its
// destructor runs, and threads that log and then end are common here (the
// timer, each server's row helper).
struct LocalRecords {
  std::shared_ptr<LogRecordPool> pool;  // where the batch came from
  LogEvent* head = nullptr;
  size_t lent = 0;  // the batch's bytes as counted in pool->lentBytes
  ~LocalRecords() { GiveBack(); }
  // Frees what is left of the batch and takes its count off the pool's.
  void GiveBack() {
    FreeChain(head);
    head = nullptr;
    if (pool && lent > 0) {
      CriticalSectionGuard guard(pool->lock);
      pool->lentBytes -= lent;
    }
    lent = 0;
  }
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
  return sizeof(LogEvent) + event.source.Footprint() + event.message.Footprint();
}

LogQueue::LogQueue() : pool_(std::make_shared<LogRecordPool>()) {}

LogQueue::~LogQueue() {
  // Clean-up at process exit: whatever is still queued is freed unwritten.
  alive_.store(false, std::memory_order_relaxed);
  FreeChain(head_);
  head_ = nullptr;
  tail_ = &head_;
  CriticalSectionGuard guard(pool_->lock);
  for (const LogRecordPool::Batch& batch : pool_->batches) FreeChain(batch.head);
  pool_->batches.clear();
  pool_->pooledBytes = 0;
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

std::unique_ptr<LogEvent> LogQueue::NewRecord() {
  // A caller takes a whole batch at once into a list of its own, so a busy
  // caller meets the logging thread at the pool lock once per batch rather
  // than once per record. Reusing records rather than making them anew
  // made a survey of 300,000 users through the TDS peer 1.16 times as fast
  // (bench/results/2026-12-16-devices.txt, record-pool; within the spread
  // on SQLite, whose driver's own work weighs more).
  LocalRecords* local = ThisThreadsRecords();
  if (!local) return std::make_unique<LogEvent>();
  if (local->pool != pool_) {
    local->GiveBack();
    local->pool = pool_;
  }
  if (!local->head) {
    LogRecordPool& pool = *pool_;
    CriticalSectionGuard guard(pool.lock);
    pool.lentBytes -= local->lent;
    local->lent = 0;
    if (!pool.batches.empty()) {
      local->head = pool.batches.back().head;
      local->lent = pool.batches.back().bytes;
      pool.pooledBytes -= local->lent;
      pool.lentBytes += local->lent;
      pool.batches.pop_back();
    }
  }
  LogEvent* e = local->head;
  if (!e) return std::make_unique<LogEvent>();
  local->head = e->next;
  e->next = nullptr;
  return std::unique_ptr<LogEvent>(e);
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

void LogQueue::Append(LogEvent* event) {
  event->next = nullptr;
  bool waited = false;
  if (Count() >= Limit() && IsRunning()) {
    // Only a logging thread that drains makes room, and it never waits for itself.
    const uint32_t drain = drainThread_.load(std::memory_order_relaxed);
    if (drain != 0 && drain != os::CurrentThreadId()) waited = WaitForRoom();
  }
  {
    LinksGuard guard(linksLock_);
    if (!alive_.load(std::memory_order_relaxed) || (closed_ && !waited && !event->fileHead)) {
      // The logger has stopped (or the queue outlived its lock at process
      // exit): nobody will write this record.
      delete event;
    } else {
      *tail_ = event;
      tail_ = &event->next;
      // Changed under the lock alone; read without it.
      count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  // The last drain waits for this record once the queue has stopped.
  if (waited) DoneWaiting();
}

std::unique_ptr<LogEvent> LogQueue::Take(int32_t* countAfter) {
  LogEvent* e = nullptr;
  int32_t left = 0;
  {
    LinksGuard guard(linksLock_);
    e = head_;
    if (e) {
      head_ = e->next;
      if (!head_) tail_ = &head_;
      left = count_.load(std::memory_order_relaxed) - 1;
      count_.store(left, std::memory_order_relaxed);
    }
  }
  if (e) e->next = nullptr;
  if (countAfter) *countAfter = left;
  WakeWaiters();
  return std::unique_ptr<LogEvent>(e);
}

LogEvent* LogQueue::TakeChain(int32_t* taken) {
  LogEvent* chain;
  {
    LinksGuard guard(linksLock_);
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
    CriticalSectionGuard guard(pool_->lock);
    const size_t most = PoolRoom();
    const size_t held = pool_->pooledBytes + pool_->lentBytes;
    room = held < most ? most - held : 0;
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
  CriticalSectionGuard guard(pool_->lock);
  pool_->batches.push_back({chain, keptBytes});
  pool_->pooledBytes += keptBytes;
}

size_t LogQueue::PoolRoom() const {
  return 2 * static_cast<size_t>(std::max(Limit(), kDefaultLimit)) * kPooledRecordBytes;
}

size_t LogQueue::PooledBytes() {
  CriticalSectionGuard guard(pool_->lock);
  return pool_->pooledBytes;
}

size_t LogQueue::LentBytes() {
  CriticalSectionGuard guard(pool_->lock);
  return pool_->lentBytes;
}

std::vector<std::unique_ptr<LogEvent>> LogQueue::TakeAll() {
  std::vector<std::unique_ptr<LogEvent>> all;
  while (auto e = Take()) all.push_back(std::move(e));
  return all;
}
