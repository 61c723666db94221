#include "port/thread_slot.h"

#include <windows.h>

namespace os {

// Fiber-local storage, because its callback is the one the system runs at a
// thread's end for threads made by any means; no fibers are used here, so a
// thread has exactly one value.
ThreadSlot::ThreadSlot(Release release) {
  const DWORD index = ::FlsAlloc(release);
  valid_ = index != FLS_OUT_OF_INDEXES;
  if (valid_) key_ = index;
}

void* ThreadSlot::Get() const {
  return valid_ ? ::FlsGetValue(static_cast<DWORD>(key_)) : nullptr;
}

bool ThreadSlot::Set(void* value) {
  return valid_ && ::FlsSetValue(static_cast<DWORD>(key_), value) != 0;
}

}  // namespace os
