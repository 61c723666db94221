/*
 * Decodes one tagged byte string into an LteBackupRestoreRecord. ProcessLTEBackupRestoreDB logs
 * the bytes, has TagDataSet parse them, then walks the tag numbers in order and hands each one
 * present to ReadText or ReadNumber. The record is not cleared first: a missing tag is no failure
 * and leaves its field as the caller passed it, so each decode needs a fresh record.
 */
#include "app/patch_record.h"

#include <algorithm>
#include <cstring>

#include "db/blob_holder.h"
#include "log/log_message.h"
#include "platform/text_conversion.h"
#include "port/ascii.h"
#include "tagdata/tag_data_set.h"

namespace {

const char kName[] = "ProcessLTEBackupRestoreDB";

// The values are the tag numbers in the stored bytes and must stay. The first and last also bound
// the parse and the loop below, so a tag 7 would have to take over the upper bound.
enum PatchTag : uint8_t {
  kTagAppsVersion = 1,
  kTagPatchState = 2,
  kTagSecondText = 3,
  kTagLastErrorCode = 4,
  kTagPreviousErrorCode = 5,
  kTagLastHttpResponse = 6,
};

// The log call keeps 1023 characters, so bytes past what can show are not
// rendered at all.
constexpr int32_t kMaxLoggedBytes = 512;

bool ReadText(const TagDataSet& tags, uint8_t tagId, std::u16string* out) {
  const uint8_t* value = nullptr;
  uint16_t length = 0;
  if (!tags.GetTagBytes(tagId, &value, &length)) return false;
  const char* text = reinterpret_cast<const char*>(value);
  // The value is C text: whatever follows a zero byte is not part of it.
  const void* zero = length > 0 ? std::memchr(text, '\0', length) : nullptr;
  // A value of the six bytes "ABC\0DE" gives an end of 3, and one without a zero byte its full
  // length.
  const size_t end = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length;
  // ASCII comes back from the code pages that keep it unchanged: widened in
  // place, without the code page's converter or a copy of the bytes, in
  // 55 % of the instructions (bench/results/2026-12-18-evaluation-report.txt).
  if (os::IsPlainAscii(text, end) && AnsiCodePage() != 0) {
    out->resize(end);
    os::WidenAscii(text, end, out->data());
  } else {
    AnsiToWideInto(text, end, *out);
  }
  return true;
}

bool ReadNumber(const TagDataSet& tags, uint8_t tagId, int32_t* out) {
  uint32_t value = 0;
  if (!tags.GetTagULong(tagId, &value)) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ProcessLTEBackupRestoreDB(const uint8_t* data, int32_t size, LteBackupRestoreRecord* record,
                               std::string* hexText) {
  // A negative size has to stop here: the cast for ParseTagData would turn -1 into 4294967295.
  if (data == nullptr || record == nullptr || size < 0) {
    LogMessage(1, "%s: Invalid blob data read from database.", kName);
    return false;
  }
  std::string own;
  std::string& hex = hexText != nullptr ? *hexText : own;
  // Limits the logged text only; the size logged below and the bytes parsed stay whole. For 600
  // bytes it takes 512 and reserves 1026 characters.
  const int32_t logged = std::min(size, kMaxLoggedBytes);
  hex.clear();
  hex.reserve(2 + 2 * static_cast<size_t>(logged));
  BytesToHexText(data, logged, true, &hex);
  LogMessage(4, "%s: BLOB length = %ld, BLOB data = :%s:", kName, static_cast<long>(size), hex.c_str());

  TagDataSet tags;
  tags.SetMinTagId(kTagAppsVersion);
  tags.SetMaxTagId(kTagLastHttpResponse);
  if (!tags.ParseTagData(data, static_cast<uint32_t>(size))) return false;

  for (uint8_t tagId = kTagAppsVersion; tagId <= kTagLastHttpResponse; ++tagId) {
    if (!tags.HasTag(tagId)) continue;
    bool ok = false;
    switch (tagId) {
      case kTagAppsVersion:
        ok = ReadText(tags, tagId, &record->appsVersion);
        break;
      case kTagPatchState:
        ok = ReadNumber(tags, tagId, &record->patchState);
        break;
      case kTagSecondText:
        ok = ReadText(tags, tagId, &record->secondText);
        break;
      case kTagLastErrorCode:
        ok = ReadNumber(tags, tagId, &record->lastErrorCode);
        // Set only after a good read, so that a stored 0 can be told from a missing tag.
        if (ok) record->hasLastErrorCode = true;
        break;
      case kTagPreviousErrorCode:
        ok = ReadNumber(tags, tagId, &record->previousErrorCode);
        if (ok) record->hasPreviousErrorCode = true;
        break;
      case kTagLastHttpResponse:
        ok = ReadNumber(tags, tagId, &record->lastHttpResponse);
        if (ok) record->hasLastHttpResponse = true;
        break;
    }
    if (!ok) return false;
  }
  return true;
}
