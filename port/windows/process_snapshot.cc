/*
 * Lets a caller walk the process table one entry at a time through a snapshot handle. The order of
 * calls is take, first, next until it returns false, then close. Both walking calls share one
 * template, which checks the arguments, has the system fill a record and copies that into the
 * caller's layout.
 */
#include "port/process_snapshot.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

namespace os {

// The snapshot handle travels as the opaque pointer type of the header.
namespace {

HANDLE ToHandle(SnapshotHandle snapshot) { return reinterpret_cast<HANDLE>(snapshot); }

// The system's record has pointer-sized fields in a 64-bit process; the
// caller's record keeps the 32-bit layout.
bool CopyEntry(const PROCESSENTRY32& from, SnapshotProcessEntry* to) {
  // The memset clears the whole record, so the size is held aside and put back: Walk checks it
  // again on the next call.
  const uint32_t size = to->size;
  std::memset(to, 0, sizeof *to);
  to->size = size;
  to->usage = from.cntUsage;
  to->processId = from.th32ProcessID;
  // Only the low 32 bits are kept in a 64-bit process.
  to->defaultHeapId = static_cast<uint32_t>(from.th32DefaultHeapID);
  to->moduleId = from.th32ModuleID;
  to->threads = from.cntThreads;
  to->parentProcessId = from.th32ParentProcessID;
  to->priorityClassBase = from.pcPriClassBase;
  to->flags = from.dwFlags;
  static_assert(sizeof to->exeFile == sizeof from.szExeFile, "file name room");
  std::memcpy(to->exeFile, from.szExeFile, sizeof to->exeFile);
  to->exeFile[sizeof to->exeFile - 1] = '\0';
  return true;
}

template <typename Step>
bool Walk(SnapshotHandle snapshot, SnapshotProcessEntry* entry, Step step) {
  // The caller sets the size before the first call. On any false return the entry is left as it
  // was.
  if (snapshot == nullptr || entry == nullptr || entry->size != sizeof(SnapshotProcessEntry)) return false;
  PROCESSENTRY32 system{};
  system.dwSize = sizeof system;
  if (!step(ToHandle(snapshot), &system)) return false;
  return CopyEntry(system, entry);
}

}  // namespace

SnapshotHandle TakeProcessSnapshot(uint32_t flags, uint32_t processId) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(flags, processId);
  // Failure becomes null, which Walk refuses and CloseSnapshot ignores.
  return snapshot == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<SnapshotHandle>(snapshot);
}

bool FirstSnapshotProcess(SnapshotHandle snapshot, SnapshotProcessEntry* entry) {
  return Walk(snapshot, entry, [](HANDLE h, PROCESSENTRY32* e) { return ::Process32First(h, e) != 0; });
}

bool NextSnapshotProcess(SnapshotHandle snapshot, SnapshotProcessEntry* entry) {
  return Walk(snapshot, entry, [](HANDLE h, PROCESSENTRY32* e) { return ::Process32Next(h, e) != 0; });
}

void CloseSnapshot(SnapshotHandle snapshot) {
  if (snapshot != nullptr) ::CloseHandle(ToHandle(snapshot));
}

}  // namespace os
