// Facts about this machine and process: program path, computer name,
// version, processors, memory, disk space, the system directory and the
// time-zone state. Failures leave their reason in LastSystemError. Any thread
// may call.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// The calling thread's last system error (an errno value on POSIX systems,
// or one of the numbers named in the port headers).
uint32_t LastSystemError();
void SetLastSystemError(uint32_t error);

// Full path of the program, cut to size - 1 characters; the length written,
// 0 on failure.
uint32_t ProgramPath(char* buffer, uint32_t size);

// *size: room on the way in, length without terminator on the way out.
bool ComputerName(char* buffer, uint32_t* size);

// The platform id of the NT family, which this system reports.
constexpr uint32_t kPlatformNt = 2;

// The basic form is 148 bytes; the extended form adds the service pack and
// product fields (156 bytes). On POSIX systems the kernel release
// major.minor.patch gives major, minor and build.
struct OsVersionInfo {
  uint32_t osVersionInfoSize;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  char csdVersion[128];
  uint16_t servicePackMajor;
  uint16_t servicePackMinor;
  uint16_t suiteMask;
  uint8_t productType;
  uint8_t reserved;
};
static_assert(sizeof(OsVersionInfo) == 156, "extended version record layout");
constexpr uint32_t kOsVersionInfoSize = 148;
constexpr uint32_t kOsVersionInfoExSize = 156;
// `info->osVersionInfoSize` chooses the form.
bool QueryOsVersion(OsVersionInfo* info);

struct SystemInfo {
  uint32_t pageSize;
  uint32_t numberOfProcessors;
};
void QuerySystemInfo(SystemInfo* info);

struct MemoryStatusEx {
  uint32_t length;  // 64
  uint32_t memoryLoad;
  uint64_t totalPhys;
  uint64_t availPhys;
  uint64_t totalPageFile;  // the commit limit
  uint64_t availPageFile;
  uint64_t totalVirtual;   // user part of the address space
  uint64_t availVirtual;
  uint64_t availExtendedVirtual;
};
static_assert(sizeof(MemoryStatusEx) == 64, "extended memory status layout");

struct MemoryStatus {
  uint32_t length;  // 32
  uint32_t memoryLoad;
  uint32_t totalPhys;  // figures above 4 GB read as all bits set
  uint32_t availPhys;
  uint32_t totalPageFile;
  uint32_t availPageFile;
  uint32_t totalVirtual;
  uint32_t availVirtual;
};
static_assert(sizeof(MemoryStatus) == 32, "memory status layout");

using QueryMemoryStatusExFn = bool (*)(MemoryStatusEx*);
using QueryDiskSpaceExFn = bool (*)(const char*, uint64_t*, uint64_t*, uint64_t*);

bool QueryMemoryStatusEx(MemoryStatusEx* status);  // the length must be 64
void QueryMemoryStatus(MemoryStatus* status);

// Null path: the current directory's file system.
bool QueryDiskSpaceEx(const char* path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);
bool QueryDiskSpace(const char* path, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters,
                    uint32_t* totalClusters);

// The directory of the system's shared libraries.
uint32_t SystemDirectory(char* buffer, uint32_t size);

// The C library's time-zone state: the daylight-saving name when there is
// one, else the standard name; the standard offset in seconds west.
void ReadTimeZone(std::string* name, long* secondsWest);

}  // namespace os
