// The process-wide table from thread id to thread name, so that log readers
// can tell which numeric id belongs to which worker. Every Thread is entered
// here when it starts and taken out when its body returns, by the thread
// hooks of log/ (thread_log_hooks.cc), which also log both. Any thread may
// call.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "thread/critical_section.h"

class ThreadRegistry {
 public:
  // The one registry; built on first use and kept until process exit.
  static ThreadRegistry& Instance();

  ThreadRegistry();
  ~ThreadRegistry();
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;

  // Both act on the calling thread and log nothing. Once the registry is
  // destroyed (at exit) they change nothing; UnregisterThread then, or for a
  // thread never registered, returns false. `name` receives the name the
  // thread was registered under.
  void RegisterThread(const char* name);
  bool UnregisterThread(std::string* name = nullptr);

  // Walk in ascending thread id. First takes the lock, and the call that
  // reports the end (false) releases it, so the whole walk runs under the
  // lock: a walk must be carried to its end.
  bool First(uint32_t* threadId, std::string* name);
  bool Next(uint32_t* threadId, std::string* name);

 private:
  bool Current(uint32_t* threadId, std::string* name);

  std::atomic<bool> ready_{false};
  std::map<uint32_t, std::string> names_;
  CriticalSection lock_;
  std::map<uint32_t, std::string>::const_iterator cursor_;
  bool walking_ = false;  // touched only by the walking thread, under the lock
};
