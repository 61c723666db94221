// The process-wide table from thread id to thread name, so that log readers
// can tell which numeric id belongs to which worker. Every Thread announces
// itself here when it starts and again when its body returns.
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

  // Both act on the calling thread and log what they did.
  void RegisterThread(const char* name);
  void UnregisterThread();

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
