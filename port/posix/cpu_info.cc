/*
 * Builds one description per processor from the text of /proc/cpuinfo, with the machine name taken
 * from uname. ReadProcessorDescriptions gathers the "key: value" lines of a block into a map and
 * hands it to Describe at each blank line and once more at the end of the file. The path is shared
 * state under pathLock, copied out first so that the lock is not held while the file is read.
 */
#include "port/cpu_info.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace os {

namespace {

std::mutex pathLock;
std::string cpuInfoPath = "/proc/cpuinfo";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Sets a has flag only for a field that is present. The family, model and stepping suffix needs
// all three, as in "x86_64 Family 6 Model 158 Stepping 10".
ProcessorDescription Describe(const std::map<std::string, std::string>& fields, const std::string& machine) {
  ProcessorDescription d;
  auto field = [&](const char* key) -> const std::string* {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  };
  d.identifier = machine;
  const std::string* family = field("cpu family");
  const std::string* model = field("model");
  const std::string* stepping = field("stepping");
  if (family && model && stepping) {
    d.identifier += " Family " + Trim(*family) + " Model " + Trim(*model) + " Stepping " + Trim(*stepping);
  }
  if (const std::string* v = field("vendor_id")) {
    d.vendor = Trim(*v);
    d.hasVendor = true;
  } else if (const std::string* v2 = field("CPU implementer")) {
    d.vendor = Trim(*v2);
    d.hasVendor = true;
  }
  if (const std::string* n = field("model name")) {
    d.name = *n;  // untrimmed: the name is reported exactly as the processor gives it
    d.hasName = true;
  }
  if (const std::string* mhz = field("cpu MHz")) {
    char* end = nullptr;
    double v = std::strtod(mhz->c_str(), &end);
    // Rejects text that does not start with a number, and NaN or infinity; the upper bound keeps
    // the rounded value within uint32_t. "2893.202" gives 2893.
    if (end != mhz->c_str() && v >= 0 && v < 4e9) {
      d.mhz = static_cast<uint32_t>(std::lround(v));
      d.hasMhz = true;
    }
  }
  return d;
}

}  // namespace

void SetCpuInfoPathForTest(const char* path) {
  std::lock_guard<std::mutex> guard(pathLock);
  cpuInfoPath = path ? path : "/proc/cpuinfo";
}

std::vector<ProcessorDescription> ReadProcessorDescriptions() {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(pathLock);
    path = cpuInfoPath;
  }
  std::vector<ProcessorDescription> result;
  std::ifstream in(path);
  if (!in) return result;
  utsname u{};
  std::string machine = uname(&u) == 0 ? u.machine : "unknown";

  std::map<std::string, std::string> fields;
  auto flush = [&]() {
    // A block without a "processor" key is dropped, so repeated blank lines and the final call add
    // no empty entries.
    if (fields.count("processor")) result.push_back(Describe(fields, machine));
    fields.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty()) {
      flush();
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // The kernel writes "key\t: value"; only the one blank after the colon is layout.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    fields[Trim(line.substr(0, colon))] = value;
  }
  flush();
  return result;
}

}  // namespace os
