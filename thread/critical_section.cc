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
  depth_.fetch_add(1, std::memory_order_relaxed);
}

void CriticalSection::Unlock() {
  if (!lock_) return;
  if (depth_.fetch_sub(1, std::memory_order_relaxed) == 1) owner_.store(0, std::memory_order_relaxed);
  lock_->unlock();
}
