/*
 * Forwards thread reports to the single hooks object installed process-wide, and drops them while
 * there is none.
 */
#include "thread/thread_hooks.h"

#include <atomic>

namespace {

// Constant-initialised, so it is usable from any static constructor.
std::atomic<ThreadHooks*> installed{nullptr};

}  // namespace

// Release pairs with the acquire loads below, so a thread that sees the pointer also sees writes
// made before installing it.
void SetThreadHooks(ThreadHooks* hooks) { installed.store(hooks, std::memory_order_release); }

void PrepareThreadHooks() {
  if (ThreadHooks* hooks = installed.load(std::memory_order_acquire)) hooks->Prepare();
}

void ReportThreadStarted(const char* name) {
  if (ThreadHooks* hooks = installed.load(std::memory_order_acquire)) hooks->ThreadStarted(name);
}

void ReportThreadEnded() {
  if (ThreadHooks* hooks = installed.load(std::memory_order_acquire)) hooks->ThreadEnded();
}

void ThreadReport(int32_t level, const char* format, ...) {
  // Loaded once for both test and call, so a concurrent uninstall cannot make it null in between.
  ThreadHooks* hooks = installed.load(std::memory_order_acquire);
  if (hooks == nullptr) return;
  va_list args;
  va_start(args, format);
  hooks->Report(level, format, args);
  va_end(args);
}
