/*
 * Runs a derived class's Run on one platform thread and ends it through a stop event. Start
 * creates the thread suspended, sets the handle and priority, and only then lets ThreadProc go.
 * Stop and TryStop both signal and wait; on a time-out Stop gives the thread up, while TryStop
 * keeps it so the call can be repeated.
 */
#include "thread/thread.h"

#include "thread/thread_hooks.h"
#include "platform/text_conversion.h"

Thread::Thread() = default;

Thread::Thread(const char* name) {
  if (name) name_ = std::string(name);
}

Thread::Thread(const char16_t* name) {
  if (name) name_ = WideToAnsi(std::u16string(name));
}

Thread::~Thread() {
  // Not dispatched: the derived part is already gone.
  Thread::Stop(os::kWaitForever);
}

bool Thread::Start() {
  if (HasHandle()) return false;
  // The stop event is manual-reset and still set after an earlier Stop; without this a restarted
  // Run would see the request at once.
  stopEvent_.Reset();
  // What the thread reports to must outlive it.
  PrepareThreadHooks();
  int error = 0;
  handle_ = os::NativeThread::CreateSuspended(&Thread::ThreadProc, this, &threadId_, &error);
  if (!handle_) {
    ThreadReport(1, "Thread::Start() - begin thread call failed, errno=%d", error);
    return false;
  }
  // Set while the thread is still suspended, so Run finds HasHandle true from its first line.
  hasHandle_.store(true, std::memory_order_release);
  if (priority_ != 0) ApplyPriority();
  handle_->Resume();
  return true;
}

void Thread::Stop(uint32_t timeoutMs) {
  if (!HasHandle()) return;
  stopEvent_.Set();
  if (handle_->Wait(timeoutMs) != 1) {
    ThreadReport(1, "Thread::Stop() - hung thread Id=0x%X, Handle=0x%lX, timeout=%d ms", threadId_,
               handle_->NumericHandle(), static_cast<int>(timeoutMs));
  }
  // Reached after a time-out too, which is why the object can be started again either way.
  ReleaseHandle();
}

void Thread::TryStop(uint32_t timeoutMs, bool* stopped) {
  if (!HasHandle()) {
    if (stopped) *stopped = true;
    return;
  }
  stopEvent_.Set();
  if (handle_->Wait(timeoutMs) != 1) {
    ThreadReport(1, "Thread::Stop() - Timeout exceeded.  Thread not stopped. thread Id=0x%X, Handle=0x%lX, timeout=%d ms",
               threadId_, handle_->NumericHandle(), static_cast<int>(timeoutMs));
    if (stopped) *stopped = false;
    return;
  }
  ReleaseHandle();
  if (stopped) *stopped = true;
}

int Thread::SignalStop() { return stopEvent_.Set(); }

bool Thread::IsRunning() { return HasHandle() && handle_->Wait(0) == 0; }

void Thread::SetPriority(int32_t priority) {
  priority_ = priority;
  if (HasHandle()) ApplyPriority();
}

int Thread::NiceForPriority(int32_t priority) {
  if (priority < -2) return 19;  // idle
  if (priority > 2) return -20;  // time critical
  // Indexed by priority + 2, which the checks above keep within 0 to 4: -2 gives 10, 0 gives 0 and
  // 2 gives -10.
  static constexpr int kNice[] = {10, 5, 0, -5, -10};  // lowest .. highest
  return kNice[priority + 2];
}

void Thread::ApplyPriority() {
  // Raising priority needs privilege; a refusal leaves the thread as it is.
  os::SetThreadNice(threadId_, NiceForPriority(priority_));
}

void Thread::ReleaseHandle() {
  // Lowered before the handle goes, so the flag does not announce a handle already released.
  hasHandle_.store(false, std::memory_order_release);
  handle_.reset();  // joins an ended thread, abandons one still running
}

uint32_t Thread::ThreadProc(void* argument) {
  if (argument == nullptr) return 0;
  auto* self = static_cast<Thread*>(argument);
  ReportThreadStarted(self->Name() ? self->Name() : "Unnamed");
  self->Run();
  ReportThreadEnded();
  return 0;
}
