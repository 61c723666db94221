#include "port/cpu_info.h"

#include <windows.h>

#include <cstdio>

namespace os {

namespace {

bool ReadText(HKEY key, const char* name, std::string* out) {
  char buffer[256] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  *out = buffer;
  return true;
}

}  // namespace

// Windows keeps the description in the registry's hardware key, one subkey
// per processor.
std::vector<ProcessorDescription> ReadProcessorDescriptions() {
  std::vector<ProcessorDescription> processors;
  for (unsigned index = 0;; ++index) {
    char path[96];
    std::snprintf(path, sizeof path, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%u", index);
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) break;
    ProcessorDescription p;
    ReadText(key, "Identifier", &p.identifier);
    p.hasVendor = ReadText(key, "VendorIdentifier", &p.vendor);
    p.hasName = ReadText(key, "ProcessorNameString", &p.name);
    DWORD mhz = 0;
    DWORD size = sizeof mhz;
    DWORD type = 0;
    p.hasMhz = ::RegQueryValueExA(key, "~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) ==
                   ERROR_SUCCESS &&
               type == REG_DWORD;
    if (p.hasMhz) p.mhz = mhz;
    ::RegCloseKey(key);
    processors.push_back(std::move(p));
  }
  return processors;
}

// The description lives in the registry, not in a file, so there is no
// file to put in its place.
void SetCpuInfoPathForTest(const char* /*path*/) {}

}  // namespace os
