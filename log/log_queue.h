// The logger's record queue: appended to by any thread under a short lock,
// drained by the logging thread alone. Drained records go back to a pool
// bounded by bytes, so that a busy log call and the logging thread do not
// meet in the allocator; the records written last are reused first. The
// queue holds a bounded number of records: while it is full a caller (never
// the logging thread) waits briefly for room.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "log/log_event.h"

struct LogRecordPool;

class LogQueue {
 public:
  // Records queued at which callers start to wait, unless the logger's
  // queue limit asks for more: some 3 ms of a busy caller's records, so
  // that a write the system holds up briefly does not stop the caller. A
  // lagging logging thread holds twice this many records (the queue and
  // the batch it writes), which is what a backlog costs in memory: their
  // texts keep the room of the longest line each has held, so that a long
  // survey's backlog weighs more than a short one's. With half the former
  // 8192, a SQLite survey of 1,000,000 users peaked 4 MB above one of
  // 100,000 (18 and 14 MB), where the build before took 26 and 18 MB, and
  // was no slower (bench/results/2026-12-16-survey-all-round2.txt).
  static constexpr int32_t kDefaultLimit = 4096;
  // The longest a caller waits for room; the record is queued after it all
  // the same, so a stalled logging thread never loses records or hangs the
  // program.
  static constexpr uint32_t kLongestWaitMs = 500;
  // What the pool keeps room for per record of the queue limit (PoolRoom):
  // 1 KB, a typical line's record taking well under that.
  static constexpr size_t kPooledRecordBytes = 1024;

  LogQueue();
  ~LogQueue();  // frees records still queued, unwritten
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Set and cleared by the logging thread; log calls drop records while false.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  void SetRunning(bool running);

  // A closed queue drops every record appended to it, those of
  // LogMessageAlways included: the logging thread closes it for its last
  // drain, so that callers that keep logging cannot hold up the stop. Two
  // kinds are taken all the same, as the last drain must write them: the
  // record of a caller that was waiting for room when the queue stopped
  // running (it was made before the stop), and the head lines of a log file
  // that the last drain opens (fileHead).
  void Open();
  void Close();
  // Returns once every caller that was waiting for room when the queue
  // stopped running has linked its record (the logging thread, after
  // SetRunning(false), before its last drain).
  void AwaitWaiters();
  // Callers waiting for room now.
  int32_t Waiters() const { return waiters_.load(std::memory_order_relaxed); }
  // The queue length at which callers wait; 0 or less: kDefaultLimit.
  void SetLimit(int32_t records) { limit_.store(records > 0 ? records : kDefaultLimit, std::memory_order_relaxed); }
  int32_t Limit() const { return limit_.load(std::memory_order_relaxed); }
  // The logging thread, which never waits for room (it alone makes room);
  // 0 while none drains the queue, when callers never wait.
  void SetDrainThread(uint32_t threadId) { drainThread_.store(threadId, std::memory_order_relaxed); }

  // A record from the pool when one is there, else a new one. A pooled
  // record holds what its last use left: the caller sets every field.
  std::unique_ptr<LogEvent> NewRecord();
  // Links one record at the tail; the queue owns it from here.
  void Append(LogEvent* event);
  // Unlinks the head record, or returns null when the queue is empty.
  // *countAfter receives the count left after the unlink.
  std::unique_ptr<LogEvent> Take(int32_t* countAfter = nullptr);
  // Unlinks every queued record at once, in order, as a chain linked by
  // `next`. Taking them one by one leaves the same counts behind: for each
  // record, the records after it in the chain plus Count(). *taken, when
  // given, receives the chain's length.
  LogEvent* TakeChain(int32_t* taken = nullptr);
  // Gives a chain of written records back, untouched: as many as the pool's
  // bytes allow are kept for reuse (NewRecord's caller overwrites, and so
  // wipes, what the last use left), the rest are freed and wiped. A batch
  // that a caller's thread took from the pool counts against those bytes
  // until the thread takes its next batch or ends, so that idle threads
  // cannot hold more than the pool's room between them.
  void Recycle(LogEvent* chain);
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }
  // Bytes held by the pool's records, and by the batches callers' threads
  // took from it.
  size_t PooledBytes();
  size_t LentBytes();
  // The most bytes the pool and the batches lent out keep together: two
  // full queues at the current limit (never below the default). A logging thread that lags writes one full
  // queue while callers fill the next, so with less room every catch-up
  // would free records that the next backlog makes anew, on the callers'
  // threads.
  size_t PoolRoom() const;

  // Unlinks everything (tests and the logger's final clean-up).
  std::vector<std::unique_ptr<LogEvent>> TakeAll();

 private:
  // True when the caller was counted as a waiter; it stays counted until
  // DoneWaiting, after its record is linked.
  bool WaitForRoom();
  void DoneWaiting();
  void WakeWaiters();

  // Holds linksLock_ for a scope.
  class LinksGuard {
   public:
    explicit LinksGuard(std::atomic<bool>& lock) : lock_(lock) {
      // Held for a few stores at a time: a caller finds it taken only when
      // the holder was preempted, and lets it run.
      while (lock_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    ~LinksGuard() { lock_.store(false, std::memory_order_release); }
    LinksGuard(const LinksGuard&) = delete;
    LinksGuard& operator=(const LinksGuard&) = delete;

   private:
    std::atomic<bool>& lock_;
  };

  std::atomic<bool> running_{false};
  // Guards the links, the count's changes and closed_. A flag rather than
  // a mutex: a log call takes it once, and a mutex's lock and unlock were
  // most of the call's append. The log calls of a survey of 100,000 users
  // took 400 M instructions against 436 M with the re-entrant mutex
  // (callgrind, bench/results/2026-12-18-log-path-instructions.txt).
  std::atomic<bool> linksLock_{false};
  // Cleared by the destructor: a log call made later at process exit drops
  // its record.
  std::atomic<bool> alive_{true};
  LogEvent* head_ = nullptr;
  LogEvent** tail_ = &head_;
  std::atomic<int32_t> count_{0};
  bool closed_ = false;  // under linksLock_

  std::atomic<int32_t> limit_{kDefaultLimit};
  std::atomic<uint32_t> drainThread_{0};
  std::mutex roomLock_;
  std::condition_variable room_;       // room, a stop, or the last waiter gone
  std::atomic<int32_t> waiters_{0};    // changed under roomLock_

  // Written batches kept for reuse; shared with the callers' threads that
  // hold a batch taken from it, which give its count back when they end.
  std::shared_ptr<LogRecordPool> pool_;
};

// What a record holds in memory, its texts' buffers included.
size_t RecordBytes(const LogEvent& event);
