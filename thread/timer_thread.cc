#include "thread/timer_thread.h"

#include <atomic>

#include "thread/thread_hooks.h"

namespace {

int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

std::atomic<TimerThread*> g_timerThread{nullptr};

// Owns the singleton's creation lock and stops and destroys the singleton at
// process exit.
struct TimerThreadModule {
  CriticalSection creationLock;

  ~TimerThreadModule() {
    // Cleared before destruction so that a late CancelTimer finds no thread.
    TimerThread* timerThread = g_timerThread.exchange(nullptr, std::memory_order_acq_rel);
    if (timerThread) {
      timerThread->Stop();
      delete timerThread;
    }
  }
};

TimerThreadModule& Module() {
  // The timer thread logs and unregisters as it stops at exit, so the logger
  // and the thread registry must be built first and so outlive this module.
  PrepareThreadHooks();
  static TimerThreadModule module;
  return module;
}

}  // namespace

TimerThread::TimerThread(TickSource ticks) : Thread("TimerThread"), ticks_(ticks) {}

TimerThread::~TimerThread() {
  // Run must not outlive the heap and its lock.
  Stop();
  CriticalSectionGuard guard(lock_);
  for (int32_t p = 1; p <= count_; ++p) {
    Slot(p)->position_ = 0;
    Slot(p)->armed_.store(false, std::memory_order_release);
  }
  count_ = 0;
}

TimerThread* TimerThread::Singleton() { return g_timerThread.load(std::memory_order_acquire); }

void TimerThread::Swap(int32_t a, int32_t b) {
  std::swap(Slot(a), Slot(b));
  Slot(a)->position_ = a;
  Slot(b)->position_ = b;
}

void TimerThread::SiftUp(int32_t i) {
  while (i > 1) {
    int32_t p = i / 2;
    if (Diff(DueAt(p), DueAt(i)) <= 0) return;
    Swap(p, i);
    i = p;
  }
}

void TimerThread::SiftDown(int32_t i) {
  while (2 * i <= count_) {
    int32_t c = 2 * i;
    if (c + 1 <= count_ && Diff(DueAt(c + 1), DueAt(c)) < 0) c = c + 1;
    if (Diff(DueAt(i), DueAt(c)) <= 0) return;
    Swap(i, c);
    i = c;
  }
}

bool TimerThread::Schedule(Timer* t) {
  if (!HasHandle()) return false;
  int32_t interval = t->Interval();
  if (interval < 0) return false;
  CriticalSectionGuard guard(lock_);
  uint32_t due = ticks_() + static_cast<uint32_t>(interval);
  t->due_.store(due, std::memory_order_relaxed);
  if (!t->IsArmed()) {
    if (count_ == capacity_) {
      capacity_ = capacity_ + growth_;
      growth_ = capacity_ / 2 + growth_;
      heap_.resize(static_cast<size_t>(capacity_));
    }
    Slot(count_ + 1) = t;
    count_ = count_ + 1;
    t->position_ = count_;
    t->armed_.store(true, std::memory_order_release);
    SiftUp(t->position_);
  } else {
    int32_t d = Diff(due, t->placedDue_);
    if (d > 0) {
      SiftDown(t->position_);
    } else if (d < 0) {
      SiftUp(t->position_);
    }
  }
  t->placedDue_ = due;
  wake_.Set();
  return true;
}

void TimerThread::Cancel(Timer* t) {
  CriticalSectionGuard guard(lock_);
  if (!t->IsArmed()) return;
  int32_t i = t->position_;
  int32_t n = count_;
  // Only a timer of this heap: another TimerThread's timer is left alone.
  if (i < 1 || i > n || Slot(i) != t) return;
  if (i < n) {
    Slot(i) = Slot(n);
    Slot(i)->position_ = i;
  }
  Slot(n) = nullptr;
  count_ = n - 1;
  t->position_ = 0;
  t->armed_.store(false, std::memory_order_release);
  if (i < n) {
    int32_t d = Diff(DueAt(i), t->placedDue_);
    if (d > 0) {
      SiftDown(i);
    } else if (d < 0) {
      SiftUp(i);
    }
  }
}

bool TimerThread::CheckHeap() {
  CriticalSectionGuard guard(lock_);
  for (int32_t p = 1; p <= count_; ++p) {
    if (Slot(p)->position_ != p || !Slot(p)->IsArmed()) return false;
    if (p > 1 && Diff(DueAt(p / 2), DueAt(p)) > 0) return false;
  }
  return true;
}

int32_t TimerThread::Count() {
  CriticalSectionGuard guard(lock_);
  return count_;
}

int32_t TimerThread::Capacity() {
  CriticalSectionGuard guard(lock_);
  return capacity_;
}

Timer* TimerThread::At(int32_t position) {
  CriticalSectionGuard guard(lock_);
  return position >= 1 && position <= count_ ? Slot(position) : nullptr;
}

void TimerThread::Run() {
  ThreadReport(4, "[DEBUG] EVENTMSG=\"TimerThread thread started\"");
  for (;;) {
    lock_.Lock();
    uint32_t now = ticks_();
    while (count_ > 0 && Diff(DueAt(1), now) <= 0) {
      Timer* due = Slot(1);
      Cancel(due);  // disarmed before its call, so OnTimer may re-arm it
      lock_.Unlock();
      due->OnTimer();
      lock_.Lock();
      now = ticks_();
    }
    uint32_t timeout = os::kWaitForever;
    if (count_ > 0) {
      int32_t left = Diff(DueAt(1), now);
      timeout = left < 0 ? 0 : static_cast<uint32_t>(left);
    }
    lock_.Unlock();
    Event* events[] = {&stopEvent_, &wake_};
    int32_t result = WaitForEvents(2, events, timeout, false);
    if (result == 0 || result == 2) continue;
    if (result == 1) {
      ThreadReport(4, "[DEBUG] EVENTMSG=\"TimerThread thread stopped\"");
    } else {
      ThreadReport(4, "[DEBUG] EVENTMSG=\"TimerThread thread stopped due to unexpected event\"");
    }
    return;
  }
}

bool ScheduleTimer(Timer* timer) {
  TimerThreadModule& module = Module();
  TimerThread* timerThread;
  {
    CriticalSectionGuard guard(module.creationLock);
    timerThread = g_timerThread.load(std::memory_order_acquire);
    if (!timerThread) {
      timerThread = new TimerThread();
      timerThread->Start();
      g_timerThread.store(timerThread, std::memory_order_release);
    }
  }
  return timerThread->Schedule(timer);
}

void CancelTimer(Timer* timer) {
  TimerThread* timerThread = g_timerThread.load(std::memory_order_acquire);
  if (timerThread) timerThread->Cancel(timer);
}

// Here rather than with the rest of Timer: disarming is the timer thread's
// work, and the timer itself stays below it.
Timer::~Timer() {
  if (IsArmed()) CancelTimer(this);
}
