/*
 * Looks a fixed text up by number in a small constant table, scanned in order, and copies it into
 * the caller's buffer.
 */
#include "app/string_resources.h"

#include <cstring>

namespace {

struct StringResource {
  uint32_t id;
  const char* text;
};

constexpr StringResource kStringTable[] = {
    {kVersionStringId, "4.1.4.5"},
};

}  // namespace

size_t LoadStringResource(uint32_t id, char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return 0;
  buffer[0] = '\0';
  for (const auto& entry : kStringTable) {
    if (entry.id != id) continue;
    size_t n = std::strlen(entry.text);
    // Leaves room for the terminator: a 4-byte buffer cuts n from 7 to 3 and gets "4.1";
    // bufferSize is at least 1 here, so the subtraction cannot wrap.
    if (n > bufferSize - 1) n = bufferSize - 1;
    std::memcpy(buffer, entry.text, n);
    buffer[n] = '\0';
    return n;
  }
  return 0;
}
