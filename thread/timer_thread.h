// The one thread that runs every one-shot Timer of the process: armed timers
// wait in a min-heap ordered by due tick, and each fires on this thread.
// Ticks wrap at 2^32 ms; times are compared by the sign of their difference,
// so orderings hold across the wrap for timers less than 2^31 ms apart.
#pragma once

#include <cstdint>
#include <vector>

#include "port/clock.h"
#include "thread/critical_section.h"
#include "thread/event.h"
#include "thread/thread.h"
#include "thread/timer.h"

class TimerThread : public Thread {
 public:
  using TickSource = uint32_t (*)();

  explicit TimerThread(TickSource ticks = &os::TickCount);
  ~TimerThread() override;  // releases timers still armed

  void Run() override;

  // Arms the timer (or re-arms an armed one) to fall due its interval from
  // now. False when this thread has no handle or the interval is negative.
  bool Schedule(Timer* timer);
  // Disarms an armed timer; does nothing otherwise.
  void Cancel(Timer* timer);

  // True when every armed timer's position is right and no parent falls due
  // after a child.
  bool CheckHeap();
  int32_t Count();
  int32_t Capacity();
  // The timer at a 1-based heap position, or null.
  Timer* At(int32_t position);

  // The process's timer thread, or null before the first ScheduleTimer.
  static TimerThread* Singleton();

 private:
  Timer*& Slot(int32_t position) { return heap_[position - 1]; }
  uint32_t DueAt(int32_t position) { return Slot(position)->due_.load(std::memory_order_relaxed); }
  void Swap(int32_t a, int32_t b);
  void SiftUp(int32_t i);
  void SiftDown(int32_t i);

  TickSource ticks_;
  std::vector<Timer*> heap_;  // position p is element p - 1
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growth_ = 100;
  CriticalSection lock_;  // re-entrant: Run cancels while holding it
  Event wake_{false, false};
};

// Starts the process's timer thread on first use, then schedules.
bool ScheduleTimer(Timer* timer);
void CancelTimer(Timer* timer);
