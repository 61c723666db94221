// A snapshot of the running processes, walked entry by entry. One thread at
// a time per snapshot.
#pragma once

#include <cstdint>

namespace os {

struct ProcessSnapshot;
using SnapshotHandle = ProcessSnapshot*;

// What a snapshot is asked to hold; only the process list is kept.
constexpr uint32_t kSnapshotHeapList = 0x1;
constexpr uint32_t kSnapshotProcesses = 0x2;
constexpr uint32_t kSnapshotThreads = 0x4;
constexpr uint32_t kSnapshotModules = 0x8;

struct SnapshotProcessEntry {
  uint32_t size;  // set by the caller to sizeof(SnapshotProcessEntry)
  uint32_t usage;
  uint32_t processId;
  uint32_t defaultHeapId;
  uint32_t moduleId;
  uint32_t threads;
  uint32_t parentProcessId;
  int32_t priorityClassBase;
  uint32_t flags;
  char exeFile[260];
};
static_assert(sizeof(SnapshotProcessEntry) == 296, "process entry layout");

using TakeProcessSnapshotFn = SnapshotHandle (*)(uint32_t flags, uint32_t processId);
using FirstSnapshotProcessFn = bool (*)(SnapshotHandle, SnapshotProcessEntry*);
using NextSnapshotProcessFn = bool (*)(SnapshotHandle, SnapshotProcessEntry*);

// Null when no snapshot could be taken; close it with CloseSnapshot.
SnapshotHandle TakeProcessSnapshot(uint32_t flags, uint32_t processId);
// False at the end of the list, or for an entry whose size field is wrong.
bool FirstSnapshotProcess(SnapshotHandle snapshot, SnapshotProcessEntry* entry);
bool NextSnapshotProcess(SnapshotHandle snapshot, SnapshotProcessEntry* entry);
void CloseSnapshot(SnapshotHandle snapshot);

}  // namespace os
