#include "log/log_queue.h"

namespace {

void FreeChain(LogEvent* e) {
  while (e) {
    LogEvent* next = e->next;
    delete e;
    e = next;
  }
}

}  // namespace

LogQueue::~LogQueue() {
  // Clean-up at process exit: whatever is still queued is freed unwritten.
  FreeChain(head_);
  head_ = nullptr;
  tail_ = &head_;
  FreeChain(pool_);
  pool_ = nullptr;
}

namespace {

// Pooled records a logging thread took for itself; freed when it ends.
struct LocalRecords {
  const LogQueue* owner = nullptr;
  LogEvent* head = nullptr;
  ~LocalRecords() { FreeChain(head); }
};

}  // namespace

std::unique_ptr<LogEvent> LogQueue::NewRecord() {
  // A caller takes the whole pool at once into a list of its own, so a busy
  // caller meets the logging thread at the pool lock once per batch rather
  // than once per record.
  thread_local LocalRecords local;
  if (local.owner != this) {
    FreeChain(local.head);
    local.head = nullptr;
    local.owner = this;
  }
  if (!local.head) {
    std::lock_guard<std::mutex> guard(poolLock_);
    local.head = pool_;
    pool_ = nullptr;
    pooled_ = 0;
  }
  LogEvent* e = local.head;
  if (!e) return std::make_unique<LogEvent>();
  local.head = e->next;
  e->next = nullptr;
  return std::unique_ptr<LogEvent>(e);
}

void LogQueue::Append(LogEvent* event) {
  event->next = nullptr;
  CriticalSectionGuard guard(lock_);
  if (!lock_.IsValid()) {
    // The queue outlived its lock at process exit; nobody will drain it.
    delete event;
    return;
  }
  *tail_ = event;
  tail_ = &event->next;
  count_.fetch_add(1, std::memory_order_relaxed);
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
      left = count_.fetch_sub(1, std::memory_order_relaxed) - 1;
    }
  }
  if (e) e->next = nullptr;
  if (countAfter) *countAfter = left;
  return std::unique_ptr<LogEvent>(e);
}

LogEvent* LogQueue::TakeChain() {
  CriticalSectionGuard guard(lock_);
  LogEvent* chain = head_;
  head_ = nullptr;
  tail_ = &head_;
  count_.store(0, std::memory_order_relaxed);
  return chain;
}

void LogQueue::Recycle(LogEvent* chain) {
  LogEvent* keep = nullptr;
  LogEvent** keepTail = &keep;
  int32_t kept = 0;
  int32_t room;
  {
    std::lock_guard<std::mutex> guard(poolLock_);
    room = kPoolLimit - pooled_;
  }
  while (chain) {
    LogEvent* e = chain;
    chain = chain->next;
    if (kept >= room) {
      delete e;
      continue;
    }
    // Wiping keeps the texts' buffers, which the next record reuses.
    e->source.Clear();
    e->message.Clear();
    e->next = nullptr;
    *keepTail = e;
    keepTail = &e->next;
    ++kept;
  }
  if (!keep) return;
  std::lock_guard<std::mutex> guard(poolLock_);
  *keepTail = pool_;
  pool_ = keep;
  pooled_ += kept;
}

std::vector<std::unique_ptr<LogEvent>> LogQueue::TakeAll() {
  std::vector<std::unique_ptr<LogEvent>> all;
  while (auto e = Take()) all.push_back(std::move(e));
  return all;
}
