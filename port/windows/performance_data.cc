/*
 * Reads performance counter names and raw counter data through the registry. Both functions report
 * failure as an empty result.
 */
#include "port/performance_data.h"

#include <windows.h>

namespace os {

// Windows hands the data out itself, under the registry's performance key;
// these read it from there.

std::string PerformanceCounterNames() {
  const char* path = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009";
  DWORD size = 0;
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, path, "Counters", RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  std::string names(size, '\0');
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, path, "Counters", RRF_RT_REG_MULTI_SZ, nullptr, &names[0], &size) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  // The second call sets the size to the bytes really copied. The names are separated by nulls, so
  // the length must come from here, not from a terminator.
  names.resize(size);
  return names;
}

std::vector<uint8_t> BuildPerformanceData(const std::string& query) {
  std::vector<uint8_t> data(65536);
  LSTATUS status;
  for (;;) {
    // Set afresh on each pass, since this key leaves the size undefined after ERROR_MORE_DATA.
    // That is also why the buffer doubles, from 64 KiB up to 64 MiB.
    DWORD size = static_cast<DWORD>(data.size());
    status = ::RegQueryValueExA(HKEY_PERFORMANCE_DATA, query.c_str(), nullptr, nullptr, data.data(), &size);
    if (status == ERROR_MORE_DATA && data.size() < (64u << 20)) {
      data.resize(data.size() * 2);
      continue;
    }
    data.resize(status == ERROR_SUCCESS ? size : 0);
    break;
  }
  ::RegCloseKey(HKEY_PERFORMANCE_DATA);
  return data;
}

}  // namespace os
