// The platform facilities the environment report reads, gathered in one
// record so that tests can put other facts in place of one facility.
// Registry keys are read from the registry store itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "port/process_account.h"
#include "port/procedure_table.h"
#include "port/registry_store.h"
#include "port/system_info.h"

struct EnvironmentPlatform {
  std::function<time_t()> now;
  std::function<uint32_t()> processId;
  std::function<uint32_t(char* buffer, uint32_t size)> moduleFileName;

  std::function<bool(os::TokenHandle*)> openProcessToken;
  std::function<bool(os::TokenHandle, void* buffer, uint32_t size, uint32_t* needed)> tokenUserInformation;
  std::function<bool(const os::SecurityId*, char* name, uint32_t* nameSize, char* domain, uint32_t* domainSize)>
      lookupAccountSid;
  std::function<void(os::TokenHandle)> closeToken;
  std::function<uint32_t()> lastError;

  std::function<bool(char* buffer, uint32_t* size)> computerName;
  std::function<bool(os::OsVersionInfo*)> versionEx;
  std::function<void(os::SystemInfo*)> systemInfo;
  // Functions looked up by module and name ("GlobalMemoryStatusEx", ...).
  std::function<os::Procedure(const char* module, const char* name)> procAddress;
  std::function<void(os::MemoryStatus*)> globalMemoryStatus;
  std::function<bool(const char* path, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                     uint32_t* freeClusters, uint32_t* totalClusters)>
      diskFreeSpace;
  // A query of the performance data root key for one value.
  std::function<os::RegistryStatus(const char* value, uint8_t* data, uint32_t* size)> queryPerformanceData;
  std::function<void(std::string* name, long* secondsWest)> timeZone;

  // The sockets library's host name query and host lookup.
  std::function<int(char* name, int size)> hostName;
  std::function<bool(const char* name, std::vector<uint32_t>* addresses)> hostAddresses;

  std::function<uint32_t(char* buffer, uint32_t size)> systemDirectory;
  std::function<uint32_t(const char* path)> fileVersionInfoSize;
  std::function<bool(const char* path, uint32_t size, void* data)> fileVersionInfo;
  std::function<bool(const void* block, const char* subBlock, void** value, uint32_t* length)> queryVersionValue;
};

// Every facility as this platform provides it.
EnvironmentPlatform DefaultEnvironmentPlatform();
