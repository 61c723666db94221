#include "thread/timer.h"

#include "port/clock.h"
#include "thread/timer_thread.h"

Timer::~Timer() {
  if (IsArmed()) CancelTimer(this);
}

void Timer::OnTimer() {
  if (handler_) handler_->OnTimer(*this);
}

bool Timer::RemainingTime(uint32_t* ms) const {
  int32_t left = static_cast<int32_t>(due_.load(std::memory_order_relaxed) - os::TickCount());
  if (left < 0) {
    if (ms) *ms = 0;
    return false;
  }
  if (ms) *ms = static_cast<uint32_t>(left);
  return true;
}
