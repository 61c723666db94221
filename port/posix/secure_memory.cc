#include "port/secure_memory.h"

#include <string.h>

namespace os {

void WipeMemory(void* data, size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

}  // namespace os
