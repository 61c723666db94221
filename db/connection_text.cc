/*
 * Formats a connection text into a fixed buffer that is zeroed at construction, on failure and at
 * destruction.
 */
#include "db/connection_text.h"

#include <cstdarg>
#include <cstdio>

#include "port/secure_memory.h"

ConnectionText::ConnectionText() { Wipe(); }

bool ConnectionText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer_, sizeof(buffer_), format, args);
  va_end(args);
  // vsnprintf returns the untruncated length: 1023 fits, 1024 is refused.
  if (written < 0 || static_cast<size_t>(written) > kRoom) {
    Wipe();
    return false;
  }
  return true;
}

void ConnectionText::Wipe() { os::WipeMemory(buffer_, sizeof(buffer_)); }
