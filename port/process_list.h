// The processes running now, as the system lists them. Any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct ProcessInfo {
  uint32_t processId = 0;
  uint32_t parentProcessId = 0;
  uint32_t threads = 0;
  int32_t basePriority = 0;
  std::string name;  // the command name the kernel keeps for the process
};

// In ascending process id order; processes that end while being read are left out.
std::vector<ProcessInfo> ReadProcessList();

}  // namespace os
