// The logger's record queue: appended to by any thread under a short lock,
// drained by the logging thread alone. Drained records go back to a pool, so
// that a busy log call and the logging thread do not meet in the allocator.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "log/log_event.h"
#include "thread/critical_section.h"

class LogQueue {
 public:
  LogQueue() = default;
  ~LogQueue();  // frees records still queued, unwritten
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Set and cleared by the logging thread; log calls drop records while false.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  void SetRunning(bool running) { running_.store(running, std::memory_order_release); }

  // An empty record, from the pool when one is there.
  std::unique_ptr<LogEvent> NewRecord();
  // Links one record at the tail; the queue owns it from here.
  void Append(LogEvent* event);
  // Unlinks the head record, or returns null when the queue is empty.
  // *countAfter receives the count left after the unlink.
  std::unique_ptr<LogEvent> Take(int32_t* countAfter = nullptr);
  // Unlinks every queued record at once, in order, as a chain linked by
  // `next`. Taking them one by one leaves the same counts behind: for each
  // record, the records after it in the chain plus Count().
  LogEvent* TakeChain();
  // Gives a chain of written records back: their texts are wiped and the
  // records kept for reuse (as many as the pool holds; the rest are freed).
  void Recycle(LogEvent* chain);
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

  // Unlinks everything (tests and the logger's final clean-up).
  std::vector<std::unique_ptr<LogEvent>> TakeAll();

 private:
  static constexpr int32_t kPoolLimit = 16384;

  std::atomic<bool> running_{false};
  CriticalSection lock_;
  LogEvent* head_ = nullptr;
  LogEvent** tail_ = &head_;
  std::atomic<int32_t> count_{0};

  std::mutex poolLock_;
  LogEvent* pool_ = nullptr;
  int32_t pooled_ = 0;
};
