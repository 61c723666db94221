/*
 * Maps thread ids to names under one lock. Registering and unregistering hold it for a single
 * call, while a walk holds it from First until Current finds the end, so other threads wait
 * meanwhile.
 */
#include "log/thread_registry.h"

#include "port/clock.h"

ThreadRegistry& ThreadRegistry::Instance() {
  static ThreadRegistry registry;
  return registry;
}

ThreadRegistry::ThreadRegistry() { ready_.store(true, std::memory_order_release); }

ThreadRegistry::~ThreadRegistry() { ready_.store(false, std::memory_order_release); }

void ThreadRegistry::RegisterThread(const char* name) {
  uint32_t id = os::CurrentThreadId();
  if (!ready_.load(std::memory_order_acquire)) return;
  CriticalSectionGuard guard(lock_);
  // An id already present takes the new name.
  names_[id] = name;
}

bool ThreadRegistry::UnregisterThread(std::string* name) {
  uint32_t id = os::CurrentThreadId();
  if (!ready_.load(std::memory_order_acquire)) return false;
  CriticalSectionGuard guard(lock_);
  auto it = names_.find(id);
  if (it == names_.end()) return false;
  if (name) *name = it->second;
  names_.erase(it);
  return true;
}

bool ThreadRegistry::First(uint32_t* threadId, std::string* name) {
  lock_.Lock();
  walking_ = true;
  cursor_ = names_.begin();
  return Current(threadId, name);
}

bool ThreadRegistry::Next(uint32_t* threadId, std::string* name) {
  if (!walking_) return false;
  if (cursor_ != names_.end()) ++cursor_;
  return Current(threadId, name);
}

// Shared last step of First and Next. On an empty table First itself returns false with the lock
// already released. `walking_` is cleared before unlocking, as another walk may start right after.
bool ThreadRegistry::Current(uint32_t* threadId, std::string* name) {
  if (cursor_ == names_.end()) {
    walking_ = false;
    lock_.Unlock();
    return false;
  }
  if (threadId) *threadId = cursor_->first;
  if (name) *name = cursor_->second;
  return true;
}
