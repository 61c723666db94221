// The logger's record queue: appended to by any thread under a short lock,
// drained by the logging thread alone. A log call's record is copied into
// one ring of bytes, header and texts side by side, and read back by the
// logging thread into a record of its own: what passes between the threads
// is the record's bytes alone, and a backlog costs the ring's fixed room
// rather than a record and its text buffers per line
// (bench/results/2027-01-04-survey-all-ring.txt). Records that do not fit in
// the ring's free room wait in a linked list behind it, in order. The queue
// holds a bounded number of records: while it is full a caller (never the
// logging thread) waits briefly for room.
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

class LogQueue {
 public:
  // Records queued at which callers start to wait, unless the logger's
  // queue limit asks for more: some 3 ms of a busy caller's records, so
  // that a write the system holds up briefly does not stop the caller. Half
  // the former 8192 took a SQLite survey of 1,000,000 users from 26 to
  // 18 MB at its peak, no slower (bench/results/2026-12-16-survey-all-round2.txt).
  static constexpr int32_t kDefaultLimit = 4096;
  // The longest a caller waits for room; the record is queued after it all
  // the same, so a stalled logging thread never loses records or hangs the
  // program.
  static constexpr uint32_t kLongestWaitMs = 500;
  // Bytes of the ring: a full queue of typical lines (some 150 bytes each
  // with their header) fits, so that only a backlog beyond the default
  // limit, or a record of more than an eighth of the ring, takes the
  // linked list's slower way.
  static constexpr size_t kRingBytes = size_t{1} << 20;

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
  // stopped running has queued its record (the logging thread, after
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

  // Copies one record in at the tail (its `next` is not read).
  void Append(const LogEvent& event);
  // Takes the head record out, or returns null when the queue is empty.
  // *countAfter receives the count left after it. Not while a batch
  // is taken.
  std::unique_ptr<LogEvent> Take(int32_t* countAfter = nullptr);

  // The records queued when TakeBatch was called, read in order by
  // NextRecord. Their room stays taken until Release; one batch at a time,
  // on the logging thread.
  struct Batch {
    uint64_t next = 0;  // ring position of the next record to read
    uint64_t end = 0;
    LogEvent* overflow = nullptr;  // records queued behind the ring's, in order
  };
  // Takes every queued record at once. Counting them out one by one leaves
  // the same counts behind: for each record, the records after it in the
  // batch plus Count(). *taken, when given, receives the batch's length.
  Batch TakeBatch(int32_t* taken = nullptr);
  // Copies the batch's next record into *into, whose buffers are reused;
  // false when the batch has no more.
  bool NextRecord(Batch& batch, LogEvent* into);
  // Gives the batch's room back, records not read included.
  void Release(Batch& batch);
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }
  // Ring bytes held by queued records and by the batch taken, padding included.
  size_t RingBytesHeld();

  // Takes everything out, in order (tests and the logger's final clean-up).
  std::vector<std::unique_ptr<LogEvent>> TakeAll();

 private:
  // True when the caller was counted as a waiter; it stays counted until
  // DoneWaiting, after its record is queued.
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
  // Guards the ring's positions, the list behind it, the count's changes
  // and closed_. A flag rather than a mutex: a log call takes it once, and
  // a mutex's lock and unlock were most of the call's append. The log calls
  // of a survey of 100,000 users took 400 M instructions against 436 M with
  // the re-entrant mutex (callgrind,
  // bench/results/2026-12-18-log-path-instructions.txt).
  std::atomic<bool> linksLock_{false};
  // Cleared by the destructor: a log call made later at process exit drops
  // its record.
  std::atomic<bool> alive_{true};
  // The ring: positions count bytes for ever and wrap by the ring's size;
  // ringHead_ is where the oldest record not yet released starts (a taken
  // batch's included), ringTail_ where the next one goes.
  std::unique_ptr<unsigned char[]> ring_;
  uint64_t ringHead_ = 0;
  uint64_t ringTail_ = 0;
  // Records behind the ring's (the ring was full, or the record too large):
  // every record appended after one of them follows it here until the list
  // is taken, so that the order holds.
  LogEvent* overflowHead_ = nullptr;
  LogEvent** overflowTail_ = &overflowHead_;
  std::atomic<int32_t> count_{0};
  bool closed_ = false;  // under linksLock_

  std::atomic<int32_t> limit_{kDefaultLimit};
  std::atomic<uint32_t> drainThread_{0};
  std::mutex roomLock_;
  std::condition_variable room_;       // room, a stop, or the last waiter gone
  std::atomic<int32_t> waiters_{0};    // changed under roomLock_
};
