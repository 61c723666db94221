#include "thread/timer.h"

#include "port/clock.h"

// ~Timer lives in timer_thread.cc, with the thread that disarms it.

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
