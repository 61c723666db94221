/*
 * Answers questions about the machine and the process from /proc, uname, sysconf and statvfs, in
 * fixed record layouts and units. Memory figures are built in steps: the fields of /proc/meminfo
 * give physical and committable memory, then the process's own mappings are subtracted from the
 * size of its address space. Failures that record a reason put an errno value in a per-thread
 * variable, which later successes leave unchanged. Callers therefore look at a function's result
 * first and at LastSystemError after.
 */
#include "port/system_info.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace os {

namespace {

thread_local uint32_t lastError = 0;

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// /proc/meminfo in bytes, by field name.
std::map<std::string, uint64_t> ReadMemInfo() {
  std::map<std::string, uint64_t> fields;
  FILE* f = fopen("/proc/meminfo", "re");
  if (!f) return fields;
  char name[64];
  unsigned long long value = 0;
  char unit[8];
  char line[256];
  while (fgets(line, sizeof line, f)) {
    // A line without a unit leaves this buffer untouched, so an old "kB" would otherwise scale a
    // plain count by 1024.
    unit[0] = '\0';
    int n = sscanf(line, "%63[^:]: %llu %7s", name, &value, unit);
    // Two matches are enough, as some fields have no unit. "MemTotal: 2048 kB" is stored as
    // 2097152.
    if (n >= 2) fields[name] = strcmp(unit, "kB") == 0 ? value * 1024ull : value;
  }
  fclose(f);
  return fields;
}

// The user half of the virtual address space, from the processor's virtual
// address width; else the end of the highest mapping of this process.
uint64_t UserAddressSpace(uint64_t highestMapping) {
  FILE* f = fopen("/proc/cpuinfo", "re");
  int bits = 0;
  if (f) {
    char line[512];
    while (fgets(line, sizeof line, f)) {
      const char* v = strstr(line, "bits virtual");
      if (strncmp(line, "address sizes", 13) == 0 && v) {
        // The line reads like "address sizes : 39 bits physical, 48 bits virtual"; the number
        // after the comma is the virtual width. 48 gives 1 << 47, as the other half belongs to the
        // kernel.
        const char* comma = strchr(line, ',');
        if (comma) bits = atoi(comma + 1);
        break;
      }
    }
    fclose(f);
  }
  // The bounds keep the shift defined and turn a missing or unreadable width, left at 0, into the
  // fallback.
  if (bits > 1 && bits < 64) return 1ull << (bits - 1);
  return highestMapping;
}

// Both results stay 0 when the mappings cannot be read. Ranges are collected first and summed
// later, because the total they are clipped to may depend on the highest one.
void AddressSpace(uint64_t* total, uint64_t* available) {
  *total = *available = 0;
  FILE* f = fopen("/proc/self/maps", "re");
  if (!f) return;
  char line[1024];
  uint64_t used = 0, highest = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  while (fgets(line, sizeof line, f)) {
    unsigned long long start = 0, end = 0;
    if (sscanf(line, "%llx-%llx", &start, &end) != 2) continue;
    // It lies far above the user half and would spoil the highest address used as the fallback.
    if (strstr(line, "[vsyscall]")) continue;  // kernel page mapped into every process
    ranges.emplace_back(start, end);
    if (end > highest) highest = end;
  }
  fclose(f);
  *total = UserAddressSpace(highest);
  for (auto& r : ranges) {
    // Counts only the part below the total: with a total of 100, a range from 90 to 120 adds 10.
    if (r.first < *total) used += (r.second < *total ? r.second : *total) - r.first;
  }
  *available = *total > used ? *total - used : 0;
}

}  // namespace

uint32_t LastSystemError() { return lastError; }
void SetLastSystemError(uint32_t error) { lastError = error; }

uint32_t ProgramPath(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    lastError = static_cast<uint32_t>(errno);
    return 0;
  }
  // readlink writes no terminator, so one place is kept for it. A long path is cut: "/opt/app"
  // with size 5 gives "/opt" and returns 4.
  size_t length = static_cast<size_t>(n) < size - 1 ? static_cast<size_t>(n) : size - 1;
  memcpy(buffer, path, length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

// On the way in *size is the room including the terminator; on success it becomes the length
// without it. For "alpha", room of 5 fails with ERANGE and sets 6, while room of 6 succeeds and
// sets 5.
bool ComputerName(char* buffer, uint32_t* size) {
  if (!buffer || !size) return false;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    lastError = static_cast<uint32_t>(errno);
    return false;
  }
  size_t length = strlen(host);
  if (length + 1 > *size) {
    *size = static_cast<uint32_t>(length + 1);
    lastError = ERANGE;
    return false;
  }
  memcpy(buffer, host, length + 1);
  *size = static_cast<uint32_t>(length);
  return true;
}

// The caller must set osVersionInfoSize beforehand, as it tells which of two record lengths was
// passed.
bool QueryOsVersion(OsVersionInfo* info) {
  if (!info || (info->osVersionInfoSize != kOsVersionInfoSize && info->osVersionInfoSize != kOsVersionInfoExSize)) {
    lastError = EINVAL;
    return false;
  }
  utsname u{};
  if (uname(&u) != 0) {
    lastError = static_cast<uint32_t>(errno);
    return false;
  }
  unsigned major = 0, minor = 0, patch = 0;
  // Parts that do not parse stay 0: "6.5.0-14-generic" gives 6, 5 and 0, and "6.1-rc2" gives 6, 1
  // and 0.
  sscanf(u.release, "%u.%u.%u", &major, &minor, &patch);
  bool extended = info->osVersionInfoSize == kOsVersionInfoExSize;
  uint32_t structSize = info->osVersionInfoSize;
  // Clears no more than the caller's record holds. The size field is wiped as well, hence the copy
  // taken before and put back after.
  memset(info, 0, extended ? sizeof(OsVersionInfo) : kOsVersionInfoSize);
  info->osVersionInfoSize = structSize;
  info->majorVersion = major;
  info->minorVersion = minor;
  info->buildNumber = patch;
  info->platformId = kPlatformNt;
  snprintf(info->csdVersion, sizeof info->csdVersion, "%s", u.version);
  return true;
}

// If the system gives no answer, the page size is 0 and the processor count 1. The record must not
// be null.
void QuerySystemInfo(SystemInfo* info) {
  long pages = sysconf(_SC_PAGESIZE);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->pageSize = pages > 0 ? static_cast<uint32_t>(pages) : 0;
  info->numberOfProcessors = cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
}

bool QueryMemoryStatusEx(MemoryStatusEx* status) {
  if (!status || status->length != sizeof(MemoryStatusEx)) {
    lastError = EINVAL;
    return false;
  }
  std::map<std::string, uint64_t> m = ReadMemInfo();
  // These two are required. SwapTotal and Committed_AS are read through operator[] below, so they
  // count as 0 when absent.
  if (!m.count("MemTotal") || !m.count("MemAvailable")) {
    lastError = EIO;
    return false;
  }
  uint64_t total = m["MemTotal"], avail = m["MemAvailable"];
  // Under strict overcommit the kernel's CommitLimit is enforced; otherwise
  // memory and swap together are what can be committed.
  uint64_t limit = m["MemTotal"] + m["SwapTotal"];
  if (FILE* f = fopen("/proc/sys/vm/overcommit_memory", "re")) {
    int mode = 0;
    if (fscanf(f, "%d", &mode) == 1 && mode == 2 && m.count("CommitLimit")) limit = m["CommitLimit"];
    fclose(f);
  }
  uint64_t committed = m["Committed_AS"];
  // Available memory is capped at the total, since the unsigned subtraction would otherwise wrap.
  // A total of 8000 with 2000 available gives 75 percent.
  status->memoryLoad = total ? static_cast<uint32_t>((total - (avail < total ? avail : total)) * 100 / total) : 0;
  status->totalPhys = total;
  status->availPhys = avail;
  status->totalPageFile = limit;
  // Without strict overcommit, more can be promised than the limit, which leaves 0 here.
  status->availPageFile = limit > committed ? limit - committed : 0;
  AddressSpace(&status->totalVirtual, &status->availVirtual);
  status->availExtendedVirtual = 0;
  return true;
}

bool QueryDiskSpaceEx(const char* path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  struct statvfs s {};
  if (statvfs(path && *path ? path : ".", &s) != 0) {
    lastError = static_cast<uint32_t>(errno);
    return false;
  }
  // f_bavail leaves out the blocks reserved for privileged users, f_bfree includes them. Block
  // counts are in units of f_frsize, and the cast makes the product 64 bits wide.
  if (freeToCaller) *freeToCaller = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  if (total) *total = static_cast<uint64_t>(s.f_blocks) * s.f_frsize;
  if (totalFree) *totalFree = static_cast<uint64_t>(s.f_bfree) * s.f_frsize;
  return true;
}

bool QueryDiskSpace(const char* path, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters,
                    uint32_t* totalClusters) {
  struct statvfs s {};
  if (statvfs(path && *path ? path : ".", &s) != 0) {
    lastError = static_cast<uint32_t>(errno);
    return false;
  }
  uint32_t sector = 512;
  // A file system block plays the cluster: 4096 bytes become 8 sectors of 512, and a block of 256
  // becomes one sector of 256.
  uint64_t perCluster = s.f_frsize >= sector ? s.f_frsize / sector : 1;
  if (sectorsPerCluster) *sectorsPerCluster = static_cast<uint32_t>(perCluster);
  if (bytesPerSector) *bytesPerSector = s.f_frsize >= sector ? sector : static_cast<uint32_t>(s.f_frsize);
  // Larger counts stick at 0xFFFFFFFF instead of wrapping to a small number.
  if (freeClusters) *freeClusters = Clamp32(s.f_bfree);
  if (totalClusters) *totalClusters = Clamp32(s.f_blocks);
  return true;
}

uint32_t SystemDirectory(char* buffer, uint32_t size) {
  const char* dir = "/usr/lib";
  uint32_t length = static_cast<uint32_t>(strlen(dir));
  // Too little room or a null buffer returns the size needed with the terminator, 9; success
  // returns the length without it, 8. A result below size therefore means the path was written.
  if (!buffer || size <= length) return length + 1;
  memcpy(buffer, dir, length + 1);
  return length;
}

void ReadTimeZone(std::string* name, long* secondsWest) {
  // Has to come first: it fills tzname and timezone from the current zone setting.
  tzset();
  if (tzname[1] && tzname[1][0]) {
    *name = tzname[1];
  } else if (tzname[0]) {
    *name = tzname[0];
  } else {
    name->clear();
  }
  *secondsWest = timezone;
}

}  // namespace os
