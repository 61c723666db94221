// Facts about this machine and process in the shapes the Windows kernel
// hands them out: module path, computer name, version, processors, memory,
// disk space, the system directory and the time-zone state, from /proc,
// uname, sysconf, statvfs and the C library.
#pragma once

#include <cstdint>
#include <string>

// The calling thread's last error (an errno value here).
uint32_t GetLastError();
void SetLastError(uint32_t error);

// Full path of the program (/proc/self/exe), cut to size - 1 characters;
// the length written, 0 on failure.
uint32_t GetModuleFileNameA(char* buffer, uint32_t size);

// *size: room on the way in, length without terminator on the way out.
bool GetComputerNameA(char* buffer, uint32_t* size);

constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

// The basic form is 148 bytes; the extended form adds the service pack and
// product fields (156 bytes). The kernel release major.minor.patch gives
// major, minor and build.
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
bool GetVersionExA(OsVersionInfo* info);

struct SystemInfo {
  uint32_t pageSize;
  uint32_t numberOfProcessors;
};
void GetSystemInfo(SystemInfo* info);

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

using GlobalMemoryStatusExFn = bool (*)(MemoryStatusEx*);
using GetDiskFreeSpaceExAFn = bool (*)(const char*, uint64_t*, uint64_t*, uint64_t*);

bool GlobalMemoryStatusEx(MemoryStatusEx* status);  // the length must be 64
void GlobalMemoryStatus(MemoryStatus* status);

// Null path: the current directory's file system.
bool GetDiskFreeSpaceExA(const char* path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);
bool GetDiskFreeSpaceA(const char* path, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters);

// The directory of the system's shared libraries.
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size);

// The C library's time-zone state after tzset: the daylight-saving name when
// there is one, else the standard name; the standard offset in seconds west.
void GetTimeZoneState(std::string* name, long* secondsWest);
