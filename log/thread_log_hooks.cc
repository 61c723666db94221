// The thread layer's hooks: each worker's start and end enter it in the
// thread registry and are logged (Register_thread, Unregister_thread at level
// 3), and the layer's failures go to the log. Nothing calls into this file:
// the build links its object into every program that links the log layer, so
// the hooks are there whether or not the program logs anything itself.

#include <cstdarg>
#include <string>

#include "log/debug_logger.h"
#include "log/log_message.h"
#include "log/thread_registry.h"
#include "port/clock.h"
#include "thread/thread_hooks.h"

namespace {

// How the thread layer reaches the registry and the log. Kept without a
// destructor, so that a thread still ending at exit finds it whole.
class LoggingThreadHooks final : public ThreadHooks {
 public:
  void Prepare() override {
    Logger();
    ThreadRegistry::Instance();
  }
  void ThreadStarted(const char* name) override {
    ThreadRegistry::Instance().RegisterThread(name);
    LogMessage(3, "[DIAG] EVENT=Register_thread, THREADID=0x%X, THREADNAME=\"%s\"", os::CurrentThreadId(), name);
  }
  void ThreadEnded() override {
    std::string name;
    if (ThreadRegistry::Instance().UnregisterThread(&name)) {
      LogMessage(3, "[DIAG] EVENT=Unregister_thread, THREADID=0x%X, THREADNAME=\"%s\"", os::CurrentThreadId(),
                 name.c_str());
    }
  }
  void Report(int32_t level, const char* format, va_list args) override { LogMessageV(level, format, args); }
};

// Installed during static initialisation, before any thread can start, so
// that every thread is announced and the registry outlives them all.
const bool kThreadHooksInstalled = [] {
  ThreadRegistry::Instance();
  static LoggingThreadHooks* hooks = new LoggingThreadHooks;
  SetThreadHooks(hooks);
  return true;
}();

}  // namespace
