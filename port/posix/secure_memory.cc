#include "port/secure_memory.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace os {

void WipeMemory(void* data, size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

}  // namespace os

namespace os {

bool KeepMemoryPrivate() {
  // Both: the limit alone still lets a core pipe handler take the memory,
  // and the flag alone is reset by a later change of identity.
  const rlimit none{0, 0};
  const bool noCore = setrlimit(RLIMIT_CORE, &none) == 0;
  const bool notDumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return noCore && notDumpable;
}

}  // namespace os
