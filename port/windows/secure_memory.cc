#include "port/secure_memory.h"

#include <windows.h>

namespace os {

void WipeMemory(void* data, size_t size) {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

}  // namespace os
