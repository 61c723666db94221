// The processors as /proc/cpuinfo describes them, in the terms the hardware
// description keys of the registry use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProcessorDescription {
  std::string identifier;  // architecture, family, model and stepping
  std::string vendor;
  std::string name;        // as the processor reports it, blanks included
  bool hasName = false;
  bool hasVendor = false;
  bool hasMhz = false;
  uint32_t mhz = 0;
};

// One entry per processor listed; empty when the file cannot be read.
std::vector<ProcessorDescription> ReadProcessorDescriptions();

// Reads another file in place of /proc/cpuinfo; null goes back to it.
void SetCpuInfoPathForTest(const char* path);
