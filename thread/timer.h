// A one-shot timer run by the process's timer thread. Derive from Timer and
// override OnTimer (or give it a handler), set the interval, then arm it with
// ScheduleTimer; it fires once per scheduling, on the timer thread.
#pragma once

#include <atomic>
#include <cstdint>

class Timer;

// Told when a plain Timer that names it falls due.
class TimerHandler {
 public:
  virtual ~TimerHandler() = default;
  virtual void OnTimer(Timer& timer) = 0;
};

class Timer {
 public:
  Timer() = default;
  virtual ~Timer();  // disarms an armed timer
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs on the timer thread without the heap lock, so it may schedule or
  // cancel timers itself. The base form tells the handler, if any.
  virtual void OnTimer();

  // Milliseconds from scheduling to due; must be 0 or more to schedule.
  void SetInterval(int32_t ms) { interval_.store(ms, std::memory_order_relaxed); }
  int32_t Interval() const { return interval_.load(std::memory_order_relaxed); }
  void SetHandler(TimerHandler* handler) { handler_ = handler; }

  bool IsArmed() const { return armed_.load(std::memory_order_acquire); }
  // The tick count at which it falls due (as last scheduled).
  uint32_t Due() const { return due_.load(std::memory_order_relaxed); }
  // Milliseconds until due on the system tick count; when already due,
  // stores 0 and returns false.
  bool RemainingTime(uint32_t* ms) const;

 private:
  friend class TimerThread;

  std::atomic<bool> armed_{false};
  std::atomic<uint32_t> due_{0};  // tick count at which it falls due
  uint32_t placedDue_ = 0;        // the due time the heap last ordered it by
  int32_t position_ = 0;          // 1-based heap position; 0 when not armed
  TimerHandler* handler_ = nullptr;
  std::atomic<int32_t> interval_{-1};
};
