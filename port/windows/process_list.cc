/*
 * Copies the system's process table into a vector ordered by process id, by taking one Toolhelp
 * snapshot and walking it from the first entry to the last.
 */
#include "port/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

namespace os {

std::vector<ProcessInfo> ReadProcessList() {
  std::vector<ProcessInfo> list;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A refused snapshot gives an empty list rather than an error.
  if (snapshot == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the record carries its size.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
    ProcessInfo info;
    info.processId = entry.th32ProcessID;
    info.parentProcessId = entry.th32ParentProcessID;
    info.threads = entry.cntThreads;
    info.basePriority = entry.pcPriClassBase;
    info.name = entry.szExeFile;
    list.push_back(std::move(info));
  }
  ::CloseHandle(snapshot);
  std::sort(list.begin(), list.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.processId < b.processId; });
  return list;
}

}  // namespace os
