#include "log/log_queue.h"

LogQueue::~LogQueue() {
  // Clean-up at process exit: whatever is still queued is freed unwritten.
  LogEvent* e = head_;
  while (e) {
    LogEvent* next = e->next;
    delete e;
    e = next;
  }
  head_ = nullptr;
  tail_ = &head_;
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

std::vector<std::unique_ptr<LogEvent>> LogQueue::TakeAll() {
  std::vector<std::unique_ptr<LogEvent>> all;
  while (auto e = Take()) all.push_back(std::move(e));
  return all;
}
