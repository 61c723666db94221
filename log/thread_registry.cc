#include "log/thread_registry.h"

#include "log/log_message.h"
#include "port/clock.h"

ThreadRegistry& ThreadRegistry::Instance() {
  static ThreadRegistry registry;
  return registry;
}

ThreadRegistry::ThreadRegistry() { ready_.store(true, std::memory_order_release); }

ThreadRegistry::~ThreadRegistry() { ready_.store(false, std::memory_order_release); }

void ThreadRegistry::RegisterThread(const char* name) {
  uint32_t id = os::CurrentThreadId();
  if (ready_.load(std::memory_order_acquire)) {
    CriticalSectionGuard guard(lock_);
    names_[id] = name;
  }
  LogMessage(3, "[DIAG] EVENT=Register_thread, THREADID=0x%X, THREADNAME=\"%s\"", id, name);
}

void ThreadRegistry::UnregisterThread() {
  uint32_t id = os::CurrentThreadId();
  bool removed = false;
  std::string name;
  if (ready_.load(std::memory_order_acquire)) {
    CriticalSectionGuard guard(lock_);
    auto it = names_.find(id);
    if (it != names_.end()) {
      name = it->second;
      names_.erase(it);
      removed = true;
    }
  }
  if (removed) {
    LogMessage(3, "[DIAG] EVENT=Unregister_thread, THREADID=0x%X, THREADNAME=\"%s\"", id, name.c_str());
  }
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
