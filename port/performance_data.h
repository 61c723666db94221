// Performance data in the layout the registry hands out under its
// performance data root: a data block, then objects, each with its counter
// definitions and either one counter block or a list of instances. On POSIX
// systems built from /proc: the System object (up time) and the Process
// object. Any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/clock.h"

namespace os {

struct PerfDataBlock {
  char16_t signature[4];  // "PERF"
  uint32_t littleEndian;
  uint32_t version;
  uint32_t revision;
  uint32_t totalByteLength;
  uint32_t headerLength;
  uint32_t numObjectTypes;
  int32_t defaultObject;
  SystemTime systemTime;
  uint32_t reserved;
  int64_t perfTime;
  int64_t perfFreq;
  int64_t perfTime100nSec;
  uint32_t systemNameLength;
  uint32_t systemNameOffset;
};

struct PerfObjectType {
  uint32_t totalByteLength;
  uint32_t definitionLength;  // header and counter definitions
  uint32_t headerLength;
  uint32_t objectNameTitleIndex;
  uint32_t objectNameTitle;
  uint32_t objectHelpTitleIndex;
  uint32_t objectHelpTitle;
  uint32_t detailLevel;
  uint32_t numCounters;
  int32_t defaultCounter;
  int32_t numInstances;  // kPerfNoInstances: one counter block follows the definitions
  uint32_t codePage;
  int64_t perfTime;
  int64_t perfFreq;
};

struct PerfCounterDefinition {
  uint32_t byteLength;
  uint32_t counterNameTitleIndex;
  uint32_t counterNameTitle;
  uint32_t counterHelpTitleIndex;
  uint32_t counterHelpTitle;
  int32_t defaultScale;
  uint32_t detailLevel;
  uint32_t counterType;
  uint32_t counterSize;
  uint32_t counterOffset;  // from the start of the counter block
};

struct PerfInstanceDefinition {
  uint32_t byteLength;  // header and name
  uint32_t parentObjectTitleIndex;
  uint32_t parentObjectInstance;
  int32_t uniqueId;
  uint32_t nameOffset;  // UTF-16 name, from the start of this definition
  uint32_t nameLength;  // bytes, terminator included
};

struct PerfCounterBlock {
  uint32_t byteLength;
};

constexpr int32_t kPerfNoInstances = -1;
constexpr uint32_t kSystemObjectIndex = 2;
constexpr uint32_t kProcessObjectIndex = 230;
constexpr uint32_t kSystemUpTimeCounterIndex = 674;
constexpr uint32_t kIdProcessCounterIndex = 784;

// The English counter names: index and name, alternating, each
// zero-terminated, an empty text at the end.
std::string PerformanceCounterNames();

// The data block for a query value: indexes separated by blanks, or
// "Global" for every object. Unknown indexes are left out.
std::vector<uint8_t> BuildPerformanceData(const std::string& query);

}  // namespace os
