/*
 * Takes a copy of the process list once and hands it out entry by entry. FirstSnapshotProcess
 * rewinds the cursor and NextSnapshotProcess continues from it, both through Fill, so later
 * process changes do not show. The caller frees the snapshot with CloseSnapshot.
 */
#include "port/process_snapshot.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "port/process_list.h"

namespace os {

struct ProcessSnapshot {
  std::vector<ProcessInfo> processes;
  size_t next = 0;
};

namespace {

bool Fill(SnapshotHandle snapshot, SnapshotProcessEntry* entry) {
  // The caller must set size before the call; a mismatch fails without moving the cursor.
  if (!snapshot || !entry || entry->size != sizeof(SnapshotProcessEntry)) return false;
  if (snapshot->next >= snapshot->processes.size()) return false;
  const ProcessInfo& p = snapshot->processes[snapshot->next++];
  uint32_t size = entry->size;
  memset(entry, 0, sizeof *entry);
  entry->size = size;
  entry->processId = p.processId;
  entry->threads = p.threads;
  entry->parentProcessId = p.parentProcessId;
  entry->priorityClassBase = p.basePriority;
  // Cuts a name that is too long and still terminates it.
  snprintf(entry->exeFile, sizeof entry->exeFile, "%s", p.name.c_str());
  return true;
}

}  // namespace

SnapshotHandle TakeProcessSnapshot(uint32_t flags, uint32_t /*processId*/) {
  auto* snapshot = new ProcessSnapshot;
  // Without the flag the list stays empty, and the first request for an entry returns false.
  if (flags & kSnapshotProcesses) snapshot->processes = ReadProcessList();
  return snapshot;
}

bool FirstSnapshotProcess(SnapshotHandle snapshot, SnapshotProcessEntry* entry) {
  if (!snapshot) return false;
  snapshot->next = 0;
  return Fill(snapshot, entry);
}

bool NextSnapshotProcess(SnapshotHandle snapshot, SnapshotProcessEntry* entry) { return Fill(snapshot, entry); }

void CloseSnapshot(SnapshotHandle snapshot) { delete snapshot; }

}  // namespace os
