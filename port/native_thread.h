// A platform thread: created held before its entry runs, resumed explicitly,
// waited on with a time-out, prioritised per thread, and closed (joined when
// ended, abandoned when still running). One owner thread calls its members.
#pragma once

#include <cstdint>
#include <memory>

namespace os {

struct NativeThreadState;

class NativeThread {
 public:
  using Entry = uint32_t (*)(void* argument);

  ~NativeThread();  // closes: see the class comment
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  // Creates a thread that waits at a gate until Resume, then runs
  // entry(argument). *threadId receives the kernel's id of the new thread.
  // Null on failure, with the error number in *error.
  static std::unique_ptr<NativeThread> CreateSuspended(Entry entry, void* argument, uint32_t* threadId,
                                                       int* error);

  void Resume();

  // 1 when the thread's entry has returned, 0 on time-out. kWaitForever waits for ever.
  int Wait(uint32_t timeoutMs);

  // A number that identifies the thread in diagnostics.
  unsigned long NumericHandle() const;

 private:
  explicit NativeThread(std::shared_ptr<NativeThreadState> state);

  std::shared_ptr<NativeThreadState> state_;
};

// Per-thread scheduling niceness (-20 most favoured to 19 least). Setting
// reports false when refused (for example raising priority without privilege).
bool SetThreadNice(uint32_t threadId, int nice);
// The niceness of a thread, or 0 when it cannot be read.
int GetThreadNice(uint32_t threadId);

}  // namespace os
