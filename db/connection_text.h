// Room for one connection text that may hold a password: formatted into a
// fixed buffer, refused rather than cut when it does not fit, and wiped in a
// way the compiler cannot leave out.
#pragma once

#include <cstddef>

#include "port/printf_format.h"

class ConnectionText {
 public:
  static constexpr size_t kRoom = 1023;  // characters, without the terminator

  ConnectionText();
  ~ConnectionText() { Wipe(); }
  ConnectionText(const ConnectionText&) = delete;
  ConnectionText& operator=(const ConnectionText&) = delete;

  // Formats into the room; false (and the room wiped) when the result would
  // not fit.
  bool Format(const char* format, ...) QUORLEN_PRINTF_FORMAT(2, 3);
  const char* c_str() const { return buffer_; }
  // Overwrites the whole room with zeros.
  void Wipe();
  // The whole room, terminator included, for checking the wipe.
  const char* Room() const { return buffer_; }

 private:
  char buffer_[kRoom + 1];
};
