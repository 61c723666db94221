// Base of every worker thread: owns one platform thread, a stop event, an
// optional name and a priority. A derived class supplies Run; starting held
// until the priority is applied, announcing the thread to the thread registry,
// and stopping with a time-out are done here. It is the one way the program
// starts a thread; thread/README.md also says which lock serves which need.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "port/clock.h"
#include "port/native_thread.h"
#include "thread/event.h"

class Thread {
 public:
  Thread();
  explicit Thread(const char* name);
  // The name is converted to the ANSI code page.
  explicit Thread(const char16_t* name);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when a thread already exists (running or finished but not stopped)
  // or creation failed.
  virtual bool Start();
  // Asks the thread to finish and waits at most timeoutMs; a thread that does
  // not end in time is reported and abandoned. The object is idle afterwards.
  virtual void Stop(uint32_t timeoutMs);
  virtual void Stop() { Stop(os::kWaitForever); }
  // Sets the stop event and returns at once; non-zero on success.
  virtual int SignalStop();
  // The thread's body; must return once the stop event is set.
  virtual void Run() = 0;

  // Like Stop, but a thread that does not end in time stays owned by the
  // object; *stopped tells which.
  void TryStop(uint32_t timeoutMs, bool* stopped);

  // True while a thread exists and has not ended.
  bool IsRunning();
  void SetPriority(int32_t priority);
  int32_t Priority() const { return priority_; }
  uint32_t ThreadId() const { return threadId_; }
  // Null when constructed without a name.
  const char* Name() const { return name_ ? name_->c_str() : nullptr; }

  static uint32_t ThreadProc(void* argument);

  // The niceness that stands for a priority on this platform's scale.
  static int NiceForPriority(int32_t priority);

 protected:
  bool HasHandle() const { return hasHandle_.load(std::memory_order_acquire); }
  unsigned long NumericHandle() const { return handle_ ? handle_->NumericHandle() : 0; }

  int32_t priority_ = 0;
  Event stopEvent_{true, false};
  std::unique_ptr<os::NativeThread> handle_;
  uint32_t threadId_ = 0;

 private:
  void ApplyPriority();
  void ReleaseHandle();

  std::atomic<bool> hasHandle_{false};
  std::optional<std::string> name_;
};
