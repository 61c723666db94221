#include "db/connection_text.h"

#include <string.h>

#include <cstdarg>
#include <cstdio>

ConnectionText::ConnectionText() { Wipe(); }

bool ConnectionText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer_, sizeof(buffer_), format, args);
  va_end(args);
  if (written < 0 || static_cast<size_t>(written) > kRoom) {
    Wipe();
    return false;
  }
  return true;
}

void ConnectionText::Wipe() { explicit_bzero(buffer_, sizeof(buffer_)); }
