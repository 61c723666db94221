#include "thread/critical_section.h"

#include "port/clock.h"

CriticalSection::CriticalSection() : lock_(std::make_unique<std::recursive_mutex>()) {}

CriticalSection::~CriticalSection() {
  lock_.reset();
  owner_ = 0;
}

void CriticalSection::Lock() {
  if (!lock_) return;
  lock_->lock();
  owner_.store(os::CurrentThreadId(), std::memory_order_relaxed);
  // Only the holder changes the depth, so a plain store does; an atomic
  // add would cost every lock a second bus-locked instruction.
  depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void CriticalSection::Unlock() {
  if (!lock_) return;
  const uint32_t depth = depth_.load(std::memory_order_relaxed) - 1;
  depth_.store(depth, std::memory_order_relaxed);
  if (depth == 0) owner_.store(0, std::memory_order_relaxed);
  lock_->unlock();
}
