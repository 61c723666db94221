#include "env/environment_platform.h"

#include "port/clock.h"
#include "port/file_version.h"
#include "port/sockets.h"

EnvironmentPlatform DefaultEnvironmentPlatform() {
  EnvironmentPlatform p;
  p.now = [] { return time(nullptr); };
  p.processId = CurrentProcessId;
  p.moduleFileName = GetModuleFileNameA;
  p.openProcessToken = OpenProcessToken;
  p.tokenUserInformation = GetTokenUserInformation;
  p.lookupAccountSid = [](const Sid* sid, char* name, uint32_t* nameSize, char* domain, uint32_t* domainSize) {
    return LookupAccountSidA(nullptr, sid, name, nameSize, domain, domainSize);
  };
  p.closeToken = CloseToken;
  p.lastError = GetLastError;
  p.computerName = GetComputerNameA;
  p.versionEx = GetVersionExA;
  p.systemInfo = GetSystemInfo;
  p.procAddress = GetProcAddress;
  p.globalMemoryStatus = GlobalMemoryStatus;
  p.diskFreeSpace = [](const char* path, uint32_t* spc, uint32_t* bps, uint32_t* freeClusters,
                       uint32_t* totalClusters) {
    return GetDiskFreeSpaceA(path, spc, bps, freeClusters, totalClusters);
  };
  p.queryPerformanceData = [](const char* value, uint8_t* data, uint32_t* size) {
    return RegQueryValueExA(HKEY_PERFORMANCE_DATA, value, nullptr, data, size);
  };
  p.timeZone = GetTimeZoneState;
  p.hostName = WsaGetHostName;
  p.hostAddresses = WsaGetHostByName;
  p.systemDirectory = GetSystemDirectoryA;
  p.fileVersionInfoSize = GetFileVersionInfoSizeA;
  p.fileVersionInfo = GetFileVersionInfoA;
  p.queryVersionValue = [](const void* block, const char* sub, void** value, uint32_t* length) {
    return VerQueryValueA(block, sub, value, length);
  };
  return p;
}
