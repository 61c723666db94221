/*
 * Builds a binary performance block for the System and Process objects, in the layout that Windows
 * programs read from the performance registry key. BuildPerformanceData picks the objects from the
 * query words, lets the two Append functions grow one shared byte vector, and writes the leading
 * header last. Inside the block everything is found by byte offsets, so the lengths written must
 * match the bytes appended. PerformanceCounterNames supplies the text that maps the index numbers
 * to names.
 */
#include "port/performance_data.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "port/ascii.h"
#include "port/clock.h"
#include "port/process_list.h"
#include "port/utf_codec.h"

namespace os {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
constexpr uint32_t kPerfElapsedTime = 0x30240500;
constexpr uint32_t kPerfCounterRawcount = 0x00010000;

// Rounds up to a multiple of 8: 13 becomes 20, and clearing the low three bits gives 16, while 16
// stays 16.
uint32_t Align8(uint32_t n) { return (n + 7u) & ~7u; }

// Copies byte by byte because the target offset need not suit T's alignment. The caller must have
// resized the vector first; nothing here checks the range.
template <typename T>
void Put(std::vector<uint8_t>& out, size_t at, const T& value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// 100 ns units since 1970: 1 s and 500 ns give 10000005.
int64_t NowTicks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

bool ReadUptime(double* seconds) {
  FILE* f = fopen("/proc/uptime", "re");
  if (!f) return false;
  bool ok = fscanf(f, "%lf", seconds) == 1;
  fclose(f);
  return ok;
}

// definitionLength spans the header and its counter definitions, so the first instance or counter
// block starts exactly there. The caller still has to set numInstances and totalByteLength.
PerfObjectType ObjectHeader(uint32_t index, uint32_t counters, int64_t now) {
  PerfObjectType o{};
  o.headerLength = sizeof(PerfObjectType);
  o.definitionLength = sizeof(PerfObjectType) + counters * sizeof(PerfCounterDefinition);
  o.objectNameTitleIndex = index;
  o.objectHelpTitleIndex = index + 1;
  o.detailLevel = 100;
  o.numCounters = counters;
  o.perfTime = now;
  o.perfFreq = kTicksPerSecond;
  return o;
}

PerfCounterDefinition Counter(uint32_t index, uint32_t type, uint32_t size, uint32_t offset) {
  PerfCounterDefinition c{};
  c.byteLength = sizeof(PerfCounterDefinition);
  c.counterNameTitleIndex = index;
  c.counterHelpTitleIndex = index + 1;
  c.detailLevel = 100;
  c.counterType = type;
  c.counterSize = size;
  c.counterOffset = offset;
  return c;
}

// System: no instances, one counter block holding the boot time, so that
// (object time - boot time) / frequency is the up time in seconds.
void AppendSystemObject(std::vector<uint8_t>& out) {
  double uptime = 0;
  // Returning before the vector grows is how BuildPerformanceData learns that there is no System
  // object to count.
  if (!ReadUptime(&uptime)) return;
  int64_t now = NowTicks();
  uint32_t blockLength = 16;  // byte length, padding, the 64-bit value
  PerfObjectType o = ObjectHeader(kSystemObjectIndex, 1, now);
  o.numInstances = kPerfNoInstances;
  o.totalByteLength = o.definitionLength + blockLength;
  size_t at = out.size();
  out.resize(at + o.totalByteLength, 0);
  Put(out, at, o);
  // Size 8 at offset 8 of the counter block: the value follows the 4-byte length and 4 bytes of
  // padding.
  Put(out, at + sizeof o, Counter(kSystemUpTimeCounterIndex, kPerfElapsedTime, 8, 8));
  PerfCounterBlock block{blockLength};
  Put(out, at + o.definitionLength, block);
  // Uses the same now as the object header, so subtracting gives back the up time: 12.5 s puts the
  // boot time 125000000 ticks earlier.
  int64_t boot = now - static_cast<int64_t>(uptime * kTicksPerSecond);
  Put(out, at + o.definitionLength + 8, boot);
}

// Process: one instance per running process, named by its command name,
// with its process id as the one counter.
void AppendProcessObject(std::vector<uint8_t>& out) {
  std::vector<ProcessInfo> processes = ReadProcessList();
  int64_t now = NowTicks();
  PerfObjectType o = ObjectHeader(kProcessObjectIndex, 1, now);
  o.numInstances = static_cast<int32_t>(processes.size());
  size_t at = out.size();
  out.resize(at + o.definitionLength, 0);
  Put(out, at + sizeof o, Counter(kIdProcessCounterIndex, kPerfCounterRawcount, 4, 4));
  for (const ProcessInfo& p : processes) {
    std::u16string name = Utf8ToUtf16(p.name);
    name.push_back(u'\0');
    PerfInstanceDefinition inst{};
    inst.nameOffset = sizeof inst;
    // Counted in bytes with the terminator: "bash" is 5 units, hence 10. The padding goes into
    // byteLength only.
    inst.nameLength = static_cast<uint32_t>(name.size() * sizeof(char16_t));
    inst.byteLength = Align8(sizeof inst + inst.nameLength);
    inst.uniqueId = -1;
    size_t i = out.size();
    // The extra 8 bytes are the counter block, a 4-byte length and then the process id at offset 4
    // as declared above. Growing may move the storage, so positions are kept as offsets.
    out.resize(i + inst.byteLength + 8, 0);
    Put(out, i, inst);
    std::memcpy(out.data() + i + inst.nameOffset, name.data(), inst.nameLength);
    PerfCounterBlock block{8};
    Put(out, i + inst.byteLength, block);
    Put(out, i + inst.byteLength + 4, p.processId);
  }
  o.totalByteLength = static_cast<uint32_t>(out.size() - at);
  // Written last, because the names vary in length and the total is known only now.
  Put(out, at, o);
}

}  // namespace

std::string PerformanceCounterNames() {
  static const char kNames[] =
      "2\0System\0"
      "230\0Process\0"
      "674\0System Up Time\0"
      "784\0ID Process\0";
  return std::string(kNames, sizeof kNames);  // the array's own terminator ends the list
}

std::vector<uint8_t> BuildPerformanceData(const std::string& query) {
  std::vector<uint8_t> out(sizeof(PerfDataBlock), 0);
  bool system = false, process = false;
  std::istringstream words(query);
  std::string word;
  // Unknown words are skipped, so a query without a known one yields just the header with zero
  // objects.
  while (words >> word) {
    if (AsciiEqualNoCase(word, "Global")) {
      system = process = true;
    } else if (word == "2") {
      system = true;
    } else if (word == "230") {
      process = true;
    }
  }
  uint32_t objects = 0;
  if (system) {
    size_t before = out.size();
    AppendSystemObject(out);
    objects += out.size() > before;
  }
  if (process) {
    AppendProcessObject(out);
    // Counted even when no process was listed, since the object header is appended regardless.
    ++objects;
  }
  PerfDataBlock b{};
  std::memcpy(b.signature, u"PERF", sizeof b.signature);
  b.littleEndian = 1;
  b.version = 1;
  b.revision = 1;
  b.totalByteLength = static_cast<uint32_t>(out.size());
  b.headerLength = sizeof(PerfDataBlock);
  b.numObjectTypes = objects;
  b.defaultObject = static_cast<int32_t>(kProcessObjectIndex);
  b.systemTime = LocalTime();
  b.perfTime = NowTicks();
  b.perfFreq = kTicksPerSecond;
  b.perfTime100nSec = b.perfTime;
  Put(out, 0, b);
  return out;
}

}  // namespace os
