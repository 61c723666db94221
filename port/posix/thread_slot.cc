/*
 * Keeps one pointer per thread under a pthread key. If creating the key failed, Get returns null
 * and Set returns false.
 */
#include "port/thread_slot.h"

#include <pthread.h>

namespace os {

ThreadSlot::ThreadSlot(Release release) {
  pthread_key_t key;
  valid_ = pthread_key_create(&key, release) == 0;
  if (valid_) key_ = static_cast<uintptr_t>(key);
}

void* ThreadSlot::Get() const {
  return valid_ ? pthread_getspecific(static_cast<pthread_key_t>(key_)) : nullptr;
}

bool ThreadSlot::Set(void* value) {
  return valid_ && pthread_setspecific(static_cast<pthread_key_t>(key_), value) == 0;
}

}  // namespace os
