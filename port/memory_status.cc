#include <cstring>

#include "port/system_info.h"

namespace os {

namespace {

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

// The 32-bit record, filled from the extended one on every platform: the
// system's own basic record has pointer-sized fields in a 64-bit process.
void QueryMemoryStatus(MemoryStatus* status) {
  MemoryStatusEx ex{};
  ex.length = sizeof ex;
  const uint32_t length = status->length;
  std::memset(status, 0, sizeof *status);
  status->length = length;
  if (!QueryMemoryStatusEx(&ex)) return;
  status->memoryLoad = ex.memoryLoad;
  status->totalPhys = Clamp32(ex.totalPhys);
  status->availPhys = Clamp32(ex.availPhys);
  status->totalPageFile = Clamp32(ex.totalPageFile);
  status->availPageFile = Clamp32(ex.availPageFile);
  status->totalVirtual = Clamp32(ex.totalVirtual);
  status->availVirtual = Clamp32(ex.availVirtual);
}

}  // namespace os
