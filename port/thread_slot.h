// A pointer kept per thread whose value, when a thread that set it ends, is
// handed to a release function on that thread. Unlike a C++ thread_local
// object's destructor, the release runs while the thread's own storage is
// still whole on every platform we build for. A slot is never given back:
// make slots for the process's lifetime (function statics). Values the main
// thread holds at process exit are not released. Any thread may call.
#pragma once

#include <cstdint>

namespace os {

class ThreadSlot {
 public:
  using Release = void (*)(void* value);

  // IsValid() is false when the system had no slot left; then Get returns
  // null and Set fails.
  explicit ThreadSlot(Release release);
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  bool IsValid() const { return valid_; }
  // This thread's value; null until it sets one.
  void* Get() const;
  // False when the value could not be kept; the caller still owns it then.
  bool Set(void* value);

 private:
  uintptr_t key_ = 0;
  bool valid_ = false;
};

}  // namespace os
