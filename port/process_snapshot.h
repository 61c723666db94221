// A snapshot of the running processes, walked entry by entry like the
// kernel's tool-help snapshot, taken from /proc.
#pragma once

#include <cstdint>

struct ProcessSnapshot;
using SnapshotHandle = ProcessSnapshot*;

constexpr uint32_t TH32CS_SNAPHEAPLIST = 0x1;
constexpr uint32_t TH32CS_SNAPPROCESS = 0x2;
constexpr uint32_t TH32CS_SNAPTHREAD = 0x4;
constexpr uint32_t TH32CS_SNAPMODULE = 0x8;

struct ProcessEntry32 {
  uint32_t size;  // set by the caller to sizeof(ProcessEntry32)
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
static_assert(sizeof(ProcessEntry32) == 296, "process entry layout");

using CreateToolhelp32SnapshotFn = SnapshotHandle (*)(uint32_t flags, uint32_t processId);
using Process32FirstFn = bool (*)(SnapshotHandle, ProcessEntry32*);
using Process32NextFn = bool (*)(SnapshotHandle, ProcessEntry32*);

// Null when no snapshot could be taken. Only the process list is kept.
SnapshotHandle CreateToolhelp32Snapshot(uint32_t flags, uint32_t processId);
bool Process32First(SnapshotHandle snapshot, ProcessEntry32* entry);
bool Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry);
void CloseSnapshot(SnapshotHandle snapshot);
