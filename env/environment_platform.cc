/*
 * Fills a table of functions through which environment queries reach the operating system. Filling
 * it queries nothing; each function runs when its entry is called. The table is returned by value,
 * so a caller can replace entries in its own copy without touching another's.
 */
#include "env/environment_platform.h"

#include "port/clock.h"
#include "port/file_version.h"
#include "port/sockets.h"

EnvironmentPlatform DefaultEnvironmentPlatform() {
  EnvironmentPlatform p;
  // Seconds since the epoch, from the C library's clock.
  p.now = [] { return time(nullptr); };
  p.processId = os::CurrentProcessId;
  p.moduleFileName = os::ProgramPath;
  p.openProcessToken = os::OpenOwnToken;
  p.tokenUserInformation = os::QueryTokenUser;
  // The wrapper fixes the first argument to null, so the entry takes only the account's identifier
  // and the output buffers.
  p.lookupAccountSid = [](const os::SecurityId* sid, char* name, uint32_t* nameSize, char* domain,
                          uint32_t* domainSize) {
    return os::AccountNameOf(nullptr, sid, name, nameSize, domain, domainSize);
  };
  p.closeToken = os::CloseToken;
  p.lastError = os::LastSystemError;
  p.computerName = os::ComputerName;
  p.versionEx = os::QueryOsVersion;
  p.systemInfo = os::QuerySystemInfo;
  p.procAddress = os::FindProcedure;
  p.globalMemoryStatus = os::QueryMemoryStatus;
  p.diskFreeSpace = [](const char* path, uint32_t* spc, uint32_t* bps, uint32_t* freeClusters,
                       uint32_t* totalClusters) {
    return os::QueryDiskSpace(path, spc, bps, freeClusters, totalClusters);
  };
  // Binds the performance data root, so callers name only the value, and passes null for the third
  // argument, which the entry does not offer.
  p.queryPerformanceData = [](const char* value, uint8_t* data, uint32_t* size) {
    return os::QueryRegistryValue(os::RootKey(os::RegistryRoot::kPerformanceData), value, nullptr, data, size);
  };
  p.timeZone = os::ReadTimeZone;
  p.hostName = os::LocalHostName;
  p.hostAddresses = os::ResolveHostAddresses;
  p.systemDirectory = os::SystemDirectory;
  p.fileVersionInfoSize = os::FileVersionInfoSize;
  p.fileVersionInfo = os::ReadFileVersionInfo;
  p.queryVersionValue = [](const void* block, const char* sub, void** value, uint32_t* length) {
    return os::QueryVersionValue(block, sub, value, length);
  };
  return p;
}
