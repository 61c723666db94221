/*
 * Answers questions about the machine and the running program, copying from the system's records
 * into the program's own types. The functions that return bool leave the reason for a failure in
 * LastSystemError, which has to be read before another system call replaces it. The version and
 * memory records must carry their size when passed in. Disk paths arrive in the ANSI code page and
 * go to the system as UTF-16.
 */
#include "port/system_info.h"

#include <windows.h>

#include <cstring>
#include <ctime>
#include <string>

#include "port/code_page.h"

namespace os {

namespace {


// The version the kernel itself reports; GetVersionEx answers 6.2 to every
// program without a compatibility manifest on Windows 8 and later.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);

}  // namespace

uint32_t LastSystemError() { return ::GetLastError(); }
void SetLastSystemError(uint32_t error) { ::SetLastError(error); }

uint32_t ProgramPath(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Wide, as every path of the program is read, then in the ANSI code page.
  std::wstring wide(32768, L'\0');
  // A result equal to the buffer's size means that the path was cut, which counts as failure
  // below.
  const DWORD wideLength = ::GetModuleFileNameW(nullptr, &wide[0], 32768);
  if (wideLength == 0 || wideLength >= 32768) {
    buffer[0] = '\0';
    return 0;
  }
  const std::string text = Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wideLength));
  // Cut to the room given, always terminated.
  const uint32_t length = text.size() < size ? static_cast<uint32_t>(text.size()) : size - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length;
}

// *size goes in as the room with the terminator and comes out as the length without it. On failure
// it is unchanged.
bool ComputerName(char* buffer, uint32_t* size) {
  DWORD room = *size;
  if (!::GetComputerNameA(buffer, &room)) return false;
  *size = room;
  return true;
}

bool QueryOsVersion(OsVersionInfo* info) {
  if (info == nullptr ||
      (info->osVersionInfoSize != kOsVersionInfoSize && info->osVersionInfoSize != kOsVersionInfoExSize)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const bool extended = info->osVersionInfoSize == kOsVersionInfoExSize;
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
  // ntdll.dll is mapped into every Windows process, so its handle is found without loading it.
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  // RtlGetVersion returns its status, zero for success, instead of setting the last error, so an
  // error is set here for the caller.
  if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  const uint32_t structSize = info->osVersionInfoSize;
  // Clears no more than the caller's form of the record, since a short one may have no memory
  // behind the extended fields. The zeros also terminate csdVersion: the conversion below is given
  // all but its last byte.
  std::memset(info, 0, extended ? sizeof(OsVersionInfo) : kOsVersionInfoSize);
  info->osVersionInfoSize = structSize;
  info->majorVersion = version.dwMajorVersion;
  info->minorVersion = version.dwMinorVersion;
  info->buildNumber = version.dwBuildNumber;
  info->platformId = version.dwPlatformId;
  ::WideCharToMultiByte(CP_ACP, 0, version.szCSDVersion, -1, info->csdVersion, sizeof info->csdVersion - 1,
                        nullptr, nullptr);
  if (extended) {
    info->servicePackMajor = version.wServicePackMajor;
    info->servicePackMinor = version.wServicePackMinor;
    info->suiteMask = version.wSuiteMask;
    info->productType = version.wProductType;
  }
  return true;
}

void QuerySystemInfo(SystemInfo* info) {
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  info->pageSize = system.dwPageSize;
  // This counts the current processor group only, which holds at most 64.
  info->numberOfProcessors = system.dwNumberOfProcessors;
}

bool QueryMemoryStatusEx(MemoryStatusEx* status) {
  static_assert(sizeof(MEMORYSTATUSEX) == sizeof(MemoryStatusEx), "same layout as the system's record");
  // The caller sets length first; it is not changed, so the same record can be used again.
  if (status == nullptr || status->length != sizeof(MemoryStatusEx)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  MEMORYSTATUSEX system{};
  system.dwLength = sizeof system;
  if (!::GlobalMemoryStatusEx(&system)) return false;
  status->memoryLoad = system.dwMemoryLoad;
  status->totalPhys = system.ullTotalPhys;
  status->availPhys = system.ullAvailPhys;
  status->totalPageFile = system.ullTotalPageFile;
  status->availPageFile = system.ullAvailPageFile;
  status->totalVirtual = system.ullTotalVirtual;
  status->availVirtual = system.ullAvailVirtual;
  status->availExtendedVirtual = system.ullAvailExtendedVirtual;
  return true;
}

// A null or empty path asks about the current directory's disk. Under a per-user quota
// freeToCaller can be smaller than totalFree. Any of the outputs may be null.
bool QueryDiskSpaceEx(const char* path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  ULARGE_INTEGER caller{}, all{}, free{};
  const std::u16string wide = path != nullptr && *path != '\0' ? AnsiToUtf16(path) : std::u16string();
  if (!::GetDiskFreeSpaceExW(wide.empty() ? nullptr : reinterpret_cast<const wchar_t*>(wide.c_str()), &caller, &all,
                             &free)) {
    return false;
  }
  if (freeToCaller != nullptr) *freeToCaller = caller.QuadPart;
  if (total != nullptr) *total = all.QuadPart;
  if (totalFree != nullptr) *totalFree = free.QuadPart;
  return true;
}

// Free bytes are the product of the first three results: 8 sectors of 512 bytes and 1000 free
// clusters make 4096000. The product can exceed 32 bits, so it has to be formed in 64.
bool QueryDiskSpace(const char* path, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters,
                    uint32_t* totalClusters) {
  DWORD sectors = 0, bytes = 0, freeCount = 0, totalCount = 0;
  const std::u16string wide = path != nullptr && *path != '\0' ? AnsiToUtf16(path) : std::u16string();
  if (!::GetDiskFreeSpaceW(wide.empty() ? nullptr : reinterpret_cast<const wchar_t*>(wide.c_str()), &sectors, &bytes,
                           &freeCount, &totalCount)) {
    return false;
  }
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = sectors;
  if (bytesPerSector != nullptr) *bytesPerSector = bytes;
  if (freeClusters != nullptr) *freeClusters = freeCount;
  if (totalClusters != nullptr) *totalClusters = totalCount;
  return true;
}

// Returns the length without the terminator, or the room needed with it when the buffer is too
// small. Success is therefore a result above 0 and below size.
uint32_t SystemDirectory(char* buffer, uint32_t size) { return ::GetSystemDirectoryA(buffer, size); }

// The offset is that of standard time, without daylight saving, and positive to the west: one hour
// east of UTC gives -3600.
void ReadTimeZone(std::string* name, long* secondsWest) {
  // The C run-time's state, set from TZ or from the system's time zone.
  ::_tzset();
  // The daylight-saving name is preferred; the standard name serves when there is none.
  if (_tzname[1] != nullptr && _tzname[1][0] != '\0') {
    *name = _tzname[1];
  } else if (_tzname[0] != nullptr) {
    *name = _tzname[0];
  } else {
    name->clear();
  }
  *secondsWest = _timezone;
}

}  // namespace os
