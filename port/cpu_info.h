// The processors as the system describes them, in the terms the hardware
// description keys of the registry use. Any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct ProcessorDescription {
  std::string identifier;  // architecture, family, model and stepping
  std::string vendor;
  std::string name;        // as the processor reports it, blanks included
  bool hasName = false;
  bool hasVendor = false;
  bool hasMhz = false;
  uint32_t mhz = 0;
};

// One entry per processor listed; empty when the description cannot be read.
std::vector<ProcessorDescription> ReadProcessorDescriptions();

// Reads another file in place of the system's processor description; null
// goes back to it.
void SetCpuInfoPathForTest(const char* path);

}  // namespace os
