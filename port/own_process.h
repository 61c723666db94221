// A handle to the running process itself, as debugging facilities take it.
// Made once; any thread may read it.
#pragma once

#include <cstdint>

namespace os {

class OwnProcessHandle {
 public:
  OwnProcessHandle();  // invalid when the process could not be opened
  ~OwnProcessHandle();
  OwnProcessHandle(const OwnProcessHandle&) = delete;
  OwnProcessHandle& operator=(const OwnProcessHandle&) = delete;

  // A non-negative number while valid, -1 otherwise.
  int64_t Value() const { return value_; }

 private:
  int64_t value_ = -1;
};

}  // namespace os
