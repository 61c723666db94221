/*
 * Copies the process list when the snapshot is created and hands it out one entry per call, so a
 * walk is not disturbed by processes that start or end meanwhile. Process32First rewinds the
 * position kept in the snapshot, Process32Next goes on from it, and both fill the entry through
 * Fill.
 */
#include "port/process_snapshot.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "port/process_list.h"

struct ProcessSnapshot {
  std::vector<ProcessInfo> processes;
  size_t next = 0;
};

namespace {

bool Fill(SnapshotHandle snapshot, ProcessEntry32* entry) {
  if (!snapshot || !entry || entry->size != sizeof(ProcessEntry32)) return false;
  if (snapshot->next >= snapshot->processes.size()) return false;
  const ProcessInfo& p = snapshot->processes[snapshot->next++];
  // The size is kept across the clearing because the next call checks it again.
  uint32_t size = entry->size;
  memset(entry, 0, sizeof *entry);
  entry->size = size;
  entry->processId = p.processId;
  entry->threads = p.threads;
  entry->parentProcessId = p.parentProcessId;
  entry->priorityClassBase = p.basePriority;
  snprintf(entry->exeFile, sizeof entry->exeFile, "%s", p.name.c_str());
  return true;
}

}  // namespace

SnapshotHandle CreateToolhelp32Snapshot(uint32_t flags, uint32_t /*processId*/) {
  auto* snapshot = new ProcessSnapshot;
  if (flags & TH32CS_SNAPPROCESS) snapshot->processes = ReadProcessList();
  return snapshot;
}

bool Process32First(SnapshotHandle snapshot, ProcessEntry32* entry) {
  if (!snapshot) return false;
  snapshot->next = 0;
  return Fill(snapshot, entry);
}

bool Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry) { return Fill(snapshot, entry); }

void CloseSnapshot(SnapshotHandle snapshot) { delete snapshot; }
