#include "log/thread_registry.h"

#include "log/debug_logger.h"
#include "log/log_message.h"
#include "port/clock.h"
#include "thread/thread_hooks.h"

namespace {

// How the thread layer reaches the registry and the log. Kept without a
// destructor, so that a thread still ending at exit finds it whole.
class RegistryThreadHooks final : public ThreadHooks {
 public:
  void Prepare() override {
    Logger();
    ThreadRegistry::Instance();
  }
  void ThreadStarted(const char* name) override { ThreadRegistry::Instance().RegisterThread(name); }
  void ThreadEnded() override { ThreadRegistry::Instance().UnregisterThread(); }
  void Report(int32_t level, const char* format, va_list args) override { LogMessageV(level, format, args); }
};

// Built during static initialisation, before any thread can start, so that
// every thread is announced and the registry outlives them all.
const bool kRegistryBuiltAtStart = (ThreadRegistry::Instance(), true);

}  // namespace

ThreadRegistry& ThreadRegistry::Instance() {
  static ThreadRegistry registry;
  return registry;
}

ThreadRegistry::ThreadRegistry() {
  ready_.store(true, std::memory_order_release);
  static RegistryThreadHooks* hooks = new RegistryThreadHooks;
  SetThreadHooks(hooks);
}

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
