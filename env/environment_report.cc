/*
 * Collects facts about the running process, the computer and its installed components, and logs
 * them line by line. Write drives the work in a fixed order: it fills local buffers through
 * GetProcessAccount, GetFileVersion and direct registry reads, and hands the machine and process
 * list sections to their own methods. Operating system facts come mainly through the platform_
 * record, so a substituted record changes what is reported. A section that cannot get its facts
 * logs a substitute line or stays silent, and Write goes on with the next. Up time and the
 * fallback process list both walk raw performance data, using the same growing query and
 * bounds-checked reads.
 */
#include "env/environment_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/environment_platform.h"
#include "log/log_message.h"
#include "port/clock.h"
#include "platform/registry_key.h"
#include "platform/text_conversion.h"
#include "port/ascii.h"
#include "port/environment_strings.h"
#include "port/file_version.h"
#include "port/performance_data.h"
#include "port/process_snapshot.h"
#include "port/sockets.h"

namespace {

// Levels handed to LogMessageAlways. Report lines, and failures met while gathering performance
// data, go out at 3; only the failures in GetProcessAccount use 1.
constexpr int kInfo = 3;
constexpr int kError = 1;
// Performance data is re-queried with a larger buffer while the platform asks
// for more; past this size the query is given up as failed.
constexpr size_t kPerformanceDataLimit = 64u << 20;

// Shared by two failure messages, and passed as an argument to a "%s" format rather than as the
// format itself.
const char kUpTimeError[] = "[ENV] Error occurred while collecting performance data from the registry for System uptime";

// Copies a T out of the block at a byte offset, so the offset need not be aligned for T. False
// means the value does not fit and *out is untouched.
template <typename T>
bool ReadAt(const std::vector<uint8_t>& data, size_t offset, T* out) {
  // The offset is compared first so that the subtraction cannot wrap below zero. With 10 bytes of
  // data and a 4-byte T, offset 6 passes, while offset 8 leaves only 2 bytes and fails.
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(out, data.data() + offset, sizeof(T));
  return true;
}

// Queries until the buffer holds the whole answer. False on any other
// failure, or when the buffer cannot grow further.
bool QueryGrowing(const EnvironmentPlatform& p, const char* value, std::vector<uint8_t>* data, size_t step) {
  for (;;) {
    // size goes in as the buffer's capacity and comes back as the length of the answer, so it is
    // set again on each round.
    uint32_t size = static_cast<uint32_t>(data->size());
    os::RegistryStatus status = p.queryPerformanceData(value, data->data(), &size);
    if (status == os::kRegistryOk) {
      // Cuts the buffer to the bytes really delivered, which makes the bounds checks in ReadAt
      // stop at the end of the answer instead of the end of the buffer.
      data->resize(size);
      return true;
    }
    // The growth uses the caller's step, not the size returned with a more-data answer. Starting
    // at 8192 with a step of 1024, the tries are 8192, 9216, 10240 and so on. The limit is tested
    // before growing, so the buffer never passes it.
    if (status != os::kRegistryMoreData || data->size() + step > kPerformanceDataLimit) return false;
    data->resize(data->size() + step);
  }
}

}  // namespace

// Delegates, so the start time is taken in one place for both constructors.
EnvironmentReport::EnvironmentReport() : EnvironmentReport(DefaultEnvironmentPlatform()) {}

// Keeps its own copy of the record. The initialisation of startTime_ calls through platform_,
// which works because the class declares platform_ first; swapping the two members would read a
// pointer not yet set.
EnvironmentReport::EnvironmentReport(const EnvironmentPlatform& platform)
    : platform_(std::make_unique<EnvironmentPlatform>(platform)), startTime_(platform_->now()) {}

// Defined here because the header only forward-declares EnvironmentPlatform, and unique_ptr needs
// the complete type to delete it.
EnvironmentReport::~EnvironmentReport() = default;

// Finds the first and last characters to keep, then moves that range to the front. Null and empty
// text return at once, which also keeps length - 1 valid below.
void EnvironmentReport::StripBlanks(char* text) {
  if (!text || !*text) return;
  size_t length = strlen(text);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!blank(text[0]) && !blank(text[length - 1])) return;
  // For two spaces, "ab" and a tab, length is 5, first becomes 2 and last becomes 4, so 2
  // characters move and the terminator lands at index 2. Text made only of blanks gives first
  // equal to last and ends up empty.
  size_t first = 0;
  while (first < length && blank(text[first])) ++first;
  size_t last = length;
  while (last > first && blank(text[last - 1])) --last;
  // Source and destination can overlap, which memmove allows and memcpy does not.
  memmove(text, text + first, last - first);
  text[last - first] = '\0';
}

// Fills path with the module's file name and account with "domain\name". The caller must supply at
// least 260 and 2048 bytes. On failure account is left as it was, so Write clears it beforehand
// and then logs an empty account.
void EnvironmentReport::GetProcessAccount(char* path, char* account) {
  const EnvironmentPlatform& p = *platform_;
  // Done before the token work, so the path is available even when the account cannot be found.
  p.moduleFileName(path, 260);

  os::TokenHandle token = nullptr;
  if (!p.openProcessToken(&token)) {
    LogMessageAlways(kError, "OpenProcessToken Error:%d", static_cast<int>(p.lastError()));
    return;
  }
  uint32_t needed = 0;
  // Called without a buffer just to learn the size. The return value is ignored because this call
  // is expected to fail; a size still at zero is the sign of a real failure.
  p.tokenUserInformation(token, nullptr, 0, &needed);
  if (needed == 0) {
    LogMessageAlways(kError, "GetTokenInformation Error:%d", static_cast<int>(p.lastError()));
    p.closeToken(token);
    return;
  }
  // The nothrow form turns a failed allocation into a null pointer, so it can be logged and the
  // token closed instead of an exception leaving the method.
  std::unique_ptr<uint8_t[]> info(new (std::nothrow) uint8_t[needed]);
  if (!info) {
    LogMessageAlways(kError, "Cannot allocate buffer for token information");
    p.closeToken(token);
    return;
  }
  if (!p.tokenUserInformation(token, info.get(), needed, &needed)) {
    // The error code is fetched before closeToken runs, since another system call may replace it.
    // From the opening of the token onwards, each exit has to close it.
    LogMessageAlways(kError, "GetTokenInformation Error:%d", static_cast<int>(p.lastError()));
    p.closeToken(token);
    return;
  }
  char name[1024] = {}, domain[1024] = {};
  uint32_t nameSize = sizeof name, domainSize = sizeof domain;
  os::TokenUserRecord user;
  // Copies only the fixed record. Its sid points into the info buffer, so that buffer must stay
  // alive until the account lookup is done.
  std::memcpy(&user, info.get(), sizeof user);
  if (!p.lookupAccountSid(user.sid, name, &nameSize, domain, &domainSize)) {
    LogMessageAlways(kError, "LookupAccountSid Error:%d", static_cast<int>(p.lastError()));
    p.closeToken(token);
    return;
  }
  // Fits at the longest: 1023 characters of domain, a backslash, 1023 of name and the terminator
  // make 2048.
  snprintf(account, 2048, "%s\\%s", domain, name);
  p.closeToken(token);
}

// Tries the path as written and expands it only if that yields no version data. The four outputs
// are set only on success. Because the expanded text is copied back into path, the caller's buffer
// must hold 256 bytes even if its present text is shorter; callers then log the expanded path.
bool EnvironmentReport::GetFileVersion(char* path, int* major, int* minor, int* build, int* revision) {
  const EnvironmentPlatform& p = *platform_;
  uint32_t size = p.fileVersionInfoSize(path);
  if (size == 0) {
    // Without a percent sign there is nothing to expand, so a second try would give the same
    // answer.
    if (!strchr(path, '%')) return false;
    char expanded[256] = {};
    uint32_t needed = os::ExpandEnvironmentInto(path, expanded, 255);
    // Zero means the expansion failed, and more than 255 means the result did not fit; in both
    // cases path stays unchanged.
    if (needed == 0 || needed > 255) return false;
    strcpy(path, expanded);
    size = p.fileVersionInfoSize(path);
    if (size == 0) return false;
  }
  std::vector<uint8_t> block(size);
  void* value = nullptr;
  uint32_t length = 0;
  // The sub-block "\" names the fixed, language-independent part of the version data. The length
  // check makes sure a whole FixedFileInfo is there before it is copied.
  if (!p.fileVersionInfo(path, size, block.data()) || !p.queryVersionValue(block.data(), "\\", &value, &length) ||
      length < sizeof(os::FixedFileInfo)) {
    return false;
  }
  os::FixedFileInfo info;
  // value points into block, so the record is copied while block is alive. Each 32-bit half packs
  // two numbers, high word first: a fileVersionMS of 0x00050001 gives major 5 and minor 1.
  std::memcpy(&info, value, sizeof info);
  *major = static_cast<int>(info.fileVersionMS >> 16);
  *minor = static_cast<int>(info.fileVersionMS & 0xFFFF);
  *build = static_cast<int>(info.fileVersionLS >> 16);
  *revision = static_cast<int>(info.fileVersionLS & 0xFFFF);
  return true;
}

// Queries one performance object, walks its counter definitions to the up-time counter and turns
// that counter's start value into seconds. Failures return kNoUpTime, which ReportMachine tests
// before splitting the value into days and hours.
uint32_t EnvironmentReport::GetSystemUpTime() {
  std::vector<uint8_t> data(8192);
  // The text "2" selects an object by its index, the same kind of index that
  // ListProcessesFromPerformanceData has to look up by name.
  if (!QueryGrowing(*platform_, "2", &data, 1024)) {
    LogMessageAlways(kInfo, "%s", kUpTimeError);
    return kNoUpTime;
  }
  // Every read is bounds-checked; data that points outside the block counts
  // as a fault in the walk.
  os::PerfDataBlock block;
  if (!ReadAt(data, 0, &block)) {
    LogMessageAlways(kInfo, "[ENV] Exception occurred while collecting performance data from the registry for System uptime");
    return kNoUpTime;
  }
  // With equal lengths the block is a bare header with no object after it, so there is nothing to
  // walk.
  if (block.totalByteLength <= block.headerLength) {
    LogMessageAlways(kInfo, "%s (HeaderLength = %d, TotalByteLength = %d)", kUpTimeError,
                     static_cast<int>(block.headerLength), static_cast<int>(block.totalByteLength));
    return kNoUpTime;
  }
  // Only the first object after the header is examined.
  size_t objectAt = block.headerLength;
  os::PerfObjectType object;
  if (!ReadAt(data, objectAt, &object)) {
    LogMessageAlways(kInfo, "[ENV] Exception occurred while collecting performance data from the registry for System uptime");
    return kNoUpTime;
  }
  // The counter definitions follow the object's header one after another, each giving its own
  // length as the step to the next.
  size_t counterAt = objectAt + object.headerLength;
  for (uint32_t i = 0; i < object.numCounters; ++i) {
    os::PerfCounterDefinition counter;
    // A zero length would leave the walk on the same definition, so it is treated as bad data.
    // Breaking out leads to the exception message at the end.
    if (!ReadAt(data, counterAt, &counter) || counter.byteLength == 0) break;
    if (counter.counterNameTitleIndex == os::kSystemUpTimeCounterIndex) {
      // The counter's value lies in the data after the object's definitions, at definitionLength
      // plus the counter's own offset. It holds the boot time in the same ticks as perfTime.
      uint64_t boot = 0;
      if (!ReadAt(data, objectAt + object.definitionLength + counter.counterOffset, &boot) || object.perfFreq == 0) {
        break;
      }
      // Ticks since boot divided by ticks per second. With perfTime 5000, boot 2000 and perfFreq
      // 10 the result is 300 seconds. The zero test above guards this division.
      uint64_t seconds = (static_cast<uint64_t>(object.perfTime) - boot) / static_cast<uint64_t>(object.perfFreq);
      return static_cast<uint32_t>(seconds);
    }
    counterAt += counter.byteLength;
    if (i + 1 == object.numCounters) return kNoUpTime;  // walked them all: no up-time counter
  }
  // An object without counters is a plain "not found" and returns quietly; what reaches the
  // message below broke out of the loop.
  if (object.numCounters == 0) return kNoUpTime;
  LogMessageAlways(kInfo, "[ENV] Exception occurred while collecting performance data from the registry for System uptime");
  return kNoUpTime;
}

// Logs processor, memory, disk, up time and time zone. The order of the calls is the order of the
// lines in the log.
void EnvironmentReport::ReportMachine() {
  const EnvironmentPlatform& p = *platform_;
  RegistryKey processor("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", false);
  // If this key does not open, the whole method ends here, so the memory, disk, up-time and time
  // zone lines are left out too.
  if (!processor.Open(false)) return;

  char text[100] = {};
  if (processor.ReadString("Identifier", text, sizeof text)) {
    LogMessageAlways(kInfo, "[ENV] Processor Identifier: %s", text);
  }
  if (processor.ReadString("VendorIdentifier", text, sizeof text)) {
    LogMessageAlways(kInfo, "[ENV] Processor Vendor Identifier: %s", text);
  }
  if (processor.ReadString("ProcessorNameString", text, sizeof text)) {
    // Processor names may be padded with blanks, which would otherwise show in the log.
    StripBlanks(text);
    LogMessageAlways(kInfo, "[ENV] Processor Name String: %s", text);
  }
  uint32_t mhz = 0;
  if (processor.ReadDword("~MHz", &mhz)) LogMessageAlways(kInfo, "[ENV] Processor Speed: %d", static_cast<int>(mhz));
  os::SystemInfo system{};
  p.systemInfo(&system);
  LogMessageAlways(kInfo, "[ENV] Number of Processors: %d", static_cast<int>(system.numberOfProcessors));
  processor.Close();

  // Looked up at run time so that a system lacking the function takes the older call in the else
  // branch. If the function exists but fails, no memory lines are written.
  auto memoryEx = reinterpret_cast<os::QueryMemoryStatusExFn>(p.procAddress("kernel32.dll", "GlobalMemoryStatusEx"));
  if (memoryEx) {
    os::MemoryStatusEx m{};
    // The caller must set the length before the call, because GlobalMemoryStatusEx rejects a
    // record without the right one.
    m.length = 64;
    if (memoryEx(&m)) {
      LogMessageAlways(kInfo, "[ENV] %ld percent of memory in use.", static_cast<long>(m.memoryLoad));
      LogMessageAlways(kInfo, "[ENV] Total size of physical memory: %" PRId64 " KB",
                       static_cast<int64_t>(m.totalPhys / 1024));
      LogMessageAlways(kInfo, "[ENV] Size of physical memory available: %" PRId64 " KB",
                       static_cast<int64_t>(m.availPhys / 1024));
      LogMessageAlways(kInfo, "[ENV] Size of the committed memory limit: %" PRId64 " KB",
                       static_cast<int64_t>(m.totalPageFile / 1024));
      LogMessageAlways(kInfo, "[ENV] Size of available memory to commit: %" PRId64 " KB",
                       static_cast<int64_t>(m.availPageFile / 1024));
      LogMessageAlways(kInfo,
                       "[ENV] Total size of the user mode portion of the virtual address space of the ORV process: "
                       "%" PRId64 " KB",
                       static_cast<int64_t>(m.totalVirtual / 1024));
      LogMessageAlways(kInfo,
                       "[ENV] Size of unreserved and uncommitted memory in the user mode portion of the virtual "
                       "address space of the ORV process: %" PRId64 " KB",
                       static_cast<int64_t>(m.availVirtual / 1024));
    }
  } else {
    os::MemoryStatus m{};
    m.length = 32;
    p.globalMemoryStatus(&m);
    LogMessageAlways(kInfo, "[ENV] Total size of physical memory: %7ld KB", static_cast<long>(m.totalPhys / 1024));
    LogMessageAlways(kInfo, "[ENV] Size of physical memory available: %7ld KB", static_cast<long>(m.availPhys / 1024));
    LogMessageAlways(kInfo, "[ENV] Size of the committed memory limit: %7ld KB",
                     static_cast<long>(m.totalPageFile / 1024));
    LogMessageAlways(kInfo, "[ENV] Size of available memory to commit: %7ld KB",
                     static_cast<long>(m.availPageFile / 1024));
    LogMessageAlways(kInfo,
                     "[ENV] Total size of the user mode portion of the virtual address space of the ORV process: "
                     "%7ld KB",
                     static_cast<long>(m.totalVirtual / 1024));
    LogMessageAlways(kInfo,
                     "[ENV] Size of unreserved and uncommitted memory in the user mode portion of the virtual "
                     "address space of the ORV process: %7ld KB",
                     static_cast<long>(m.availVirtual / 1024));
  }

  auto diskEx = reinterpret_cast<os::QueryDiskSpaceExFn>(p.procAddress("kernel32.dll", "GetDiskFreeSpaceExA"));
  uint64_t total = 0, totalFree = 0, freeToCaller = 0;
  bool haveDisk = false;
  if (diskEx) {
    // A null path asks about the disk of the current directory. The amount free to the caller is
    // fetched because the call has a place for it, but the log shows the disk's total free bytes.
    haveDisk = diskEx(nullptr, &freeToCaller, &total, &totalFree);
  } else {
    // The cast on the first factor makes the whole product 64-bit. For example, 8 sectors of 512
    // bytes times 2,000,000 clusters is 8,192,000,000 bytes, too much for 32 bits.
    uint32_t perCluster = 0, perSector = 0, freeClusters = 0, totalClusters = 0;
    haveDisk = p.diskFreeSpace(nullptr, &perCluster, &perSector, &freeClusters, &totalClusters);
    // In 64 bits: a cluster count times the cluster size passes 4 GB on any disk of today.
    total = static_cast<uint64_t>(perCluster) * perSector * totalClusters;
    totalFree = static_cast<uint64_t>(perCluster) * perSector * freeClusters;
  }
  if (haveDisk) {
    LogMessageAlways(kInfo, "[ENV] Total HD bytes: %" PRId64 ", Total free bytes = %" PRId64,
                     static_cast<int64_t>(total), static_cast<int64_t>(totalFree));
  }

  // Each unit is the remainder of the next larger one. 93784 seconds is logged as 1 days 02 hrs 03
  // mins 04 secs.
  uint32_t up = GetSystemUpTime();
  if (up != kNoUpTime) {
    LogMessageAlways(kInfo, "[ENV] System up time: %d days %02d hrs %02d mins %02d secs", static_cast<int>(up / 86400),
                     static_cast<int>(up % 86400 / 3600), static_cast<int>(up % 3600 / 60), static_cast<int>(up % 60));
  } else {
    LogMessageAlways(kInfo, "[ENV] Could not get System up time information.");
  }

  std::string zone;
  long west = 0;
  p.timeZone(&zone, &west);
  // The offset counts seconds west of Greenwich, so its sign is the reverse of the printed one.
  // West 18000 prints GMT-05:00, west -19800 prints GMT+05:30, and zero prints GMT+00:00.
  long magnitude = west < 0 ? -west : west;
  LogMessageAlways(kInfo, "[ENV] Local Time Zone: %s (GMT%s%02d:%02d)", zone.c_str(), west > 0 ? "-" : "+",
                   static_cast<int>(magnitude / 3600), static_cast<int>(magnitude / 60 % 60));
}

// Walks a process snapshot when the system offers one, and otherwise reads the names from
// performance data.
void EnvironmentReport::ListRunningProcesses() {
  const EnvironmentPlatform& p = *platform_;
  auto create = reinterpret_cast<os::TakeProcessSnapshotFn>(p.procAddress("kernel32.dll", "CreateToolhelp32Snapshot"));
  auto first = reinterpret_cast<os::FirstSnapshotProcessFn>(p.procAddress("kernel32.dll", "Process32First"));
  auto next = reinterpret_cast<os::NextSnapshotProcessFn>(p.procAddress("kernel32.dll", "Process32Next"));
  // The three functions are useful only together, so one missing is enough to take the fallback.
  if (!create || !first || !next) {
    ListProcessesFromPerformanceData();
    return;
  }
  os::SnapshotHandle snapshot =
      create(os::kSnapshotHeapList | os::kSnapshotProcesses | os::kSnapshotThreads | os::kSnapshotModules, 0);
  if (!snapshot) return;
  os::SnapshotProcessEntry entry{};
  // Process32First requires the caller to fill in the record's size beforehand.
  entry.size = 296;
  for (bool more = first(snapshot, &entry); more; more = next(snapshot, &entry)) {
    LogMessageAlways(kInfo, "[ENV] Running Process: %s", entry.exeFile);
  }
  os::CloseSnapshot(snapshot);
}

// Works in two stages: the registry's table of counter names gives the index of the "process"
// object, then a performance query for that index yields one instance per process.
void EnvironmentReport::ListProcessesFromPerformanceData() {
  const EnvironmentPlatform& p = *platform_;
  char keyPath[1024];
  // The number 9 is printed as "009", the subkey holding the English names. That is why comparing
  // with the English word "process" works whatever the system's language.
  snprintf(keyPath, sizeof keyPath, "%s\\%03x", "software\\microsoft\\windows nt\\currentversion\\perflib", 9);
  os::RegistryHandle names = nullptr;
  if (os::OpenRegistryKey(os::RootKey(os::RegistryRoot::kLocalMachine), keyPath, os::kRegistryRead, &names) !=
      os::kRegistryOk) {
    LogMessageAlways(kInfo, "[ENV] Could not open performance registry key!");
    return;
  }
  // Closes both keys on each return from here on. The performance data root is closed as well,
  // because querying it opens it implicitly.
  struct KeyCloser {
    os::RegistryHandle key;
    ~KeyCloser() {
      os::CloseRegistryKey(key);
      os::CloseRegistryKey(os::RootKey(os::RegistryRoot::kPerformanceData));
    }
  } closer{names};

  uint32_t type = 0, size = 0;
  // With no buffer given, the query just reports how many bytes the table needs.
  if (os::QueryRegistryValue(names, "Counters", &type, nullptr, &size) != os::kRegistryOk) {
    LogMessageAlways(kInfo, "[ENV] Could not open counter registry key!");
    return;
  }
  std::unique_ptr<char[]> counters(new (std::nothrow) char[size + 2]());
  if (!counters) {
    LogMessageAlways(kInfo, "[ENV] Out of Memory!");
    return;
  }
  if (os::QueryRegistryValue(names, "Counters", &type, reinterpret_cast<uint8_t*>(counters.get()), &size) !=
      os::kRegistryOk) {
    LogMessageAlways(kInfo, "[ENV] Could Not Read the counter Names!");
    return;
  }
  // Index and name alternate; the two extra zeros end the walk even without a final empty text.
  std::string objectIndex;
  // Steps over pairs of zero-terminated texts. The pair "230", "Process" would set objectIndex to
  // "230". The comparison ignores case, and if a name occurs twice the later index is kept.
  for (const char* index = counters.get(); *index;) {
    const char* name = index + strlen(index) + 1;
    if (!*name) break;
    if (os::AsciiEqualNoCase(name, "process")) objectIndex = index;
    index = name + strlen(name) + 1;
  }
  if (objectIndex.empty()) {
    // Without the object's index any query would answer for another object.
    LogMessageAlways(kInfo, "[ENV] Could Not Obtain Performance Data!");
    return;
  }

  std::vector<uint8_t> data(51200);
  if (!QueryGrowing(p, objectIndex.c_str(), &data, 25600)) {
    LogMessageAlways(kInfo, "[ENV] Could Not Obtain Performance Data!");
    return;
  }
  os::PerfDataBlock block;
  // The signature is compared as UTF-16 units, hence the u prefix. A mismatch means the answer is
  // no performance block and its offsets mean nothing.
  if (data.empty() || !ReadAt(data, 0, &block) || std::memcmp(block.signature, u"PERF", sizeof block.signature) != 0) {
    LogMessageAlways(kInfo, "[ENV] Could Not Obtain Performance Data!");
    return;
  }
  size_t objectAt = block.headerLength;
  os::PerfObjectType object;
  if (!ReadAt(data, objectAt, &object)) return;
  // Caps the list at 256 processes.
  int32_t count = object.numInstances < 256 ? object.numInstances : 256;
  size_t instanceAt = objectAt + object.definitionLength;
  for (int32_t i = 0; i < count; ++i) {
    os::PerfInstanceDefinition instance;
    if (!ReadAt(data, instanceAt, &instance)) break;
    // The name's offset counts from the start of its instance record, not from the start of the
    // block.
    size_t nameAt = instanceAt + instance.nameOffset;
    std::u16string name;
    // Collects UTF-16 units up to the zero terminator or the end of the data, whichever comes
    // first.
    for (char16_t c = 0; ReadAt(data, nameAt, &c) && c; nameAt += sizeof c) name.push_back(c);
    std::string narrow = WideToAnsi(name);
    if (narrow.size() < 260) LogMessageAlways(kInfo, "[ENV] Running Process: %s", narrow.c_str());
    os::PerfCounterBlock counterBlock;
    // A counter block follows each instance record, and the next instance starts after both. With
    // an instance at 1000, a record of 40 bytes and a counter block of 100, the next is at 1140. A
    // record length of zero ends the walk.
    if (!ReadAt(data, instanceAt + instance.byteLength, &counterBlock) || instance.byteLength == 0) break;
    instanceAt += instance.byteLength + counterBlock.byteLength;
  }
}

void EnvironmentReport::Write() {
  const EnvironmentPlatform& p = *platform_;

  // 1. Process.
  char start[128] = {};
  tm local{};
  // The start time is the moment this object was constructed, so the logged uptime counts from
  // there.
  os::ToLocalTm(startTime_, &local);
  strftime(start, 127, "%b %d %Y %H:%M:%S", &local);
  double upSeconds = difftime(p.now(), startTime_);
  char path[260] = {};
  char account[2048] = {};
  GetProcessAccount(path, account);
  LogMessageAlways(kInfo, "[ENV] Current Process: %s", path);
  LogMessageAlways(kInfo, "[ENV] Current Process logged on as: %s, Start Time: %s, Uptime (seconds): %.f", account,
                   start, upSeconds);
  LogMessageAlways(kInfo, "[ENV] Current Process id: %d", static_cast<int>(p.processId()));

  // 2. Computer and operating system.
  char computer[256] = {};
  uint32_t computerSize = sizeof computer;
  if (!p.computerName(computer, &computerSize)) snprintf(computer, sizeof computer, "%s", "Unknown");
  os::OsVersionInfo version{};
  // The size tells the system which layout is wanted. The extended one is tried first because it
  // carries the service pack numbers.
  version.osVersionInfoSize = os::kOsVersionInfoExSize;
  if (p.versionEx(&version)) {
    LogMessageAlways(kInfo,
                     "[ENV] Computer Host Name: %s, OS Version: %d.%d, Build number %d, ServicePack Major %d, "
                     "ServicePack Minor %d",
                     computer, static_cast<int>(version.majorVersion), static_cast<int>(version.minorVersion),
                     static_cast<int>(version.buildNumber), version.servicePackMajor, version.servicePackMinor);
  } else {
    // Clears what the first attempt may have left before asking for the shorter layout. If this
    // also fails, no line with the host name and version is written.
    version = os::OsVersionInfo{};
    version.osVersionInfoSize = os::kOsVersionInfoSize;
    if (p.versionEx(&version)) {
      LogMessageAlways(kInfo, "[ENV] Computer Host Name: %s, OS Version: %d.%d, Build number %d", computer,
                       static_cast<int>(version.majorVersion), static_cast<int>(version.minorVersion),
                       static_cast<int>(version.buildNumber));
    }
  }

  // 3. Processor, memory, disk, up time and time zone.
  ReportMachine();

  // Shared by the sections below. Each prints them only after GetFileVersion has returned true, so
  // numbers from an earlier file are not shown for a later one.
  int v1 = 0, v2 = 0, v3 = 0, v4 = 0;

  // 4. TCP/IP provider.
  {
    RegistryKey provider("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\ServiceProvider", false);
    char providerPath[260] = {};
    // The checks run left to right and stop at the first failure, so one message covers a missing
    // key, a missing value and an unreadable file.
    if (provider.Open(false) && provider.ReadString("ProviderPath", providerPath, sizeof providerPath) &&
        GetFileVersion(providerPath, &v1, &v2, &v3, &v4)) {
      LogMessageAlways(kInfo, "[ENV] TCP/IP provider (Winsock) File Version: %d.%d.%d.%d (%s)", v1, v2, v3, v4,
                       providerPath);
    } else {
      LogMessageAlways(kInfo, "[ENV] Unable to find TCP/IP provider (Winsock) file or read its version information");
    }
  }

  // 5. Host addresses.
  {
    char host[256] = {};
    // Zero means success here, unlike the bool facilities. Passing 255 for a zeroed 256-byte
    // buffer keeps the last byte as terminator.
    if (p.hostName(host, 255) != 0) {
      LogMessageAlways(kInfo, "[ENV] Unable to provide HostName ");
    } else {
      std::vector<uint32_t> addresses;
      if (!p.hostAddresses(host, &addresses)) {
        LogMessageAlways(kInfo, "[ENV] HOSTINFO_ERROR");
      } else {
        for (uint32_t a : addresses) {
          LogMessageAlways(kInfo, "[ENV] Local machine IP Address = %s", os::FormatDottedAddress(a).c_str());
        }
      }
    }
  }

  // 6. Winsock 2 name-space providers.
  {
    // Set only when a complete line has been logged, so one closing message serves each way of
    // finding nothing, from a missing key to entries without readable versions.
    bool wroteAny = false;
    const char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\Winsock2\\Parameters";
    RegistryKey parameters(kParameters, false);
    char catalogName[256] = {};
    // This value names the catalog in use, which becomes part of the path of the key opened next.
    if (parameters.Open(false) && parameters.ReadString("Current_NameSpace_Catalog", catalogName, sizeof catalogName)) {
      char catalogPath[512];
      snprintf(catalogPath, sizeof catalogPath, "%s\\%s\\Catalog_Entries", kParameters, catalogName);
      RegistryKey catalog(catalogPath, false);
      uint32_t count = 0;
      if (catalog.Open(false) && catalog.GetSubKeyCount(&count)) {
        // Bounds the number of log lines; entries past the fiftieth are ignored.
        if (count > 50) count = 50;
        for (uint32_t i = 0; i < count; ++i) {
          char entryPath[512] = {};
          // The text returned is used directly as the path of the key to open. An entry that
          // cannot be enumerated is skipped without ending the loop.
          if (!catalog.EnumSubKey(i, entryPath, sizeof entryPath, nullptr, 0)) continue;
          RegistryKey entry(entryPath, false);
          char display[260] = {}, library[260] = {};
          if (entry.Open(false) && entry.ReadString("DisplayString", display, sizeof display) &&
              entry.ReadString("LibraryPath", library, sizeof library) &&
              GetFileVersion(library, &v1, &v2, &v3, &v4)) {
            LogMessageAlways(kInfo, "[ENV] Winsock2 file: %s, Version: %d.%d.%d.%d (%s)", display, v1, v2, v3, v4,
                             library);
            wroteAny = true;
          }
        }
      }
    }
    if (!wroteAny) LogMessageAlways(kInfo, "[ENV] Unable to find Winsock2 files or read their version information");
  }

  // 7. XML parser.
  {
    char systemDir[260] = {};
    p.systemDirectory(systemDir, sizeof systemDir);
    // Sixteen extra bytes leave room for the separator, the 10-character file name and the
    // terminator after the longest directory.
    char parser[260 + 16];
    snprintf(parser, sizeof parser, "%s/msxml4.dll", systemDir);
    if (GetFileVersion(parser, &v1, &v2, &v3, &v4)) {
      LogMessageAlways(kInfo, "[ENV] Microsoft XML Parser 4.0: %s, Version: %d.%d.%d.%d", parser, v1, v2, v3, v4);
    } else {
      // The older parser is looked for only when version 4 gives no version, so at most one parser
      // is reported.
      snprintf(parser, sizeof parser, "%s/msxml3.dll", systemDir);
      if (GetFileVersion(parser, &v1, &v2, &v3, &v4)) {
        LogMessageAlways(kInfo, "[ENV] Microsoft XML Parser 3.0: %s, Version: %d.%d.%d.%d", parser, v1, v2, v3, v4);
      } else {
        LogMessageAlways(kInfo, "[ENV] Unable to find Microsoft XML Parser Version information");
      }
    }
  }

  // 8. Data-access components.
  {
    RegistryKey dataAccess("SOFTWARE\\Microsoft\\DataAccess", false);
    char installed[256] = {};
    // A missing key or value is passed over without a message, unlike in the sections above.
    if (dataAccess.Open(false) && dataAccess.ReadString("FullInstallVer", installed, sizeof installed)) {
      LogMessageAlways(kInfo, "[ENV] MDAC version: %s", installed);
    }
  }

  // 9. ADO library.
  {
    RegistryKey ado("SOFTWARE\\Classes\\CLSID\\{00000507-0000-0010-8000-00AA006D2EA4}\\InprocServer32", false);
    // No line is written if the key is absent. If it is present but the file gives no version,
    // that is logged.
    if (ado.Open(false)) {
      char library[260] = {};
      ado.ReadString("", library, 259);
      if (GetFileVersion(library, &v1, &v2, &v3, &v4)) {
        LogMessageAlways(kInfo, "[ENV] MSADO15.DLL: %s, Version: %d.%d.%d.%d", library, v1, v2, v3, v4);
      } else {
        LogMessageAlways(kInfo, "[ENV] Unable to find MSADO15.DLL Version information");
      }
    }
  }

  // 10. Running processes.
  ListRunningProcesses();
}
