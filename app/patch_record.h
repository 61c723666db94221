// The stored 'Calendar DB Patch' record of a user: the tagged byte string the
// server keeps per handheld, decoded into its fields.
#pragma once

#include <cstdint>
#include <string>

struct LteBackupRestoreRecord {
  bool hasLastErrorCode = false;
  bool hasPreviousErrorCode = false;
  bool hasLastHttpResponse = false;
  std::u16string appsVersion;  // tag 1
  int32_t patchState = 0;      // tag 2: 1 applied, 2 not required
  std::u16string secondText;   // tag 3
  int32_t lastErrorCode = 0;      // tag 4
  int32_t previousErrorCode = 0;  // tag 5
  int32_t lastHttpResponse = 0;   // tag 6
};

// Decodes `size` bytes into `record`. True when the framing holds and every
// tag present was read; on false the record may hold the tags read before the
// faulty one. The logged text of the bytes is built in `hexText` when given:
// a caller that decodes record after record passes the same string, whose
// storage then serves them all.
bool ProcessLTEBackupRestoreDB(const uint8_t* data, int32_t size, LteBackupRestoreRecord* record,
                               std::string* hexText = nullptr);
