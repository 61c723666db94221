/*
 * Walks a byte string of fields front to back, copies each into a record and later answers
 * look-ups by tag id. Parsing fills the inline records first and the vector after them, and sets a
 * presence bit for each record counted. The look-ups share Find, which uses that bit to rule out
 * absent tags before it searches. A failed parse leaves the earlier records readable, so only its
 * result tells whether the set is whole.
 */
#include "tagdata/tag_data_set.h"

#include <algorithm>
#include <new>

#include "log/log_message.h"

bool TagDataSet::ParseTagData(const uint8_t* data, uint32_t size) {
  // Comes before the input checks, so a parse refused for null data drops the old records too.
  Clear();
  if (size == 0) return true;
  if (data == nullptr) {
    LogMessage(4, "Size field at index [%ul] out of range [%ul]", 0u, size);
    return false;
  }
  // Bounds are compared in 64 bits so that a length near the top of the
  // 32-bit range cannot wrap past the end check.
  uint32_t i = 0;
  while (i < size) {
    if (uint64_t{i} + 2 > size) {
      LogMessage(4, "Size field at index [%ul] out of range [%ul]", i, size);
      return false;
    }
    const uint16_t length = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
    if (uint64_t{i} + 3 > size) {
      LogMessage(4, "Tag ID at index [%ul] out of range [%ul]", i + 2, size);
      return false;
    }
    const uint8_t tagId = data[i + 2];
    if (tagId < minTagId_ || tagId > maxTagId_) {
      LogMessage(4, "Tag ID [0x%02x] is out of the valid tag range [0x%02x] - [0x%02x]", tagId, minTagId_,
                 maxTagId_);
      return false;
    }
    if (HasTag(tagId)) {
      LogMessage(4, "Tag ID [0x%02x] already exists.", tagId);
      return false;
    }
    // For the bytes 01 00 05 41 the length is 1, the tag 5 and the end 0 + 3 + 1 = 4; that equals
    // the size, so the field is accepted and the loop stops.
    const uint64_t end = uint64_t{i} + 3 + length;
    if (end > size) {
      LogMessage(4, "Tag ID [0x%02x] at index [%ul], data size [%d] out of range [%ul]", tagId, i + 3,
                 static_cast<int>(length), size);
      return false;
    }
    try {
      if (count_ < kInlineRecords) {
        // The value first: it is what can fail, and the record is not
        // counted until both are set.
        first_[count_].SetValue(data + i + 3, length);
        first_[count_].SetTagId(tagId);
      } else {
        more_.emplace_back(tagId, data + i + 3, length);
      }
      ++count_;
      // Tag 69 sets bit 5 of word 1 (69 >> 6 = 1, 69 & 63 = 5).
      present_[tagId >> 6] |= uint64_t{1} << (tagId & 63);
    } catch (const std::bad_alloc&) {
      LogMessage(4, "Could not allocate new TagData object.");
      return false;
    }
    i = static_cast<uint32_t>(end);
  }
  return true;
}

const TagData* TagDataSet::Find(uint8_t tagId) const {
  if (!HasTag(tagId)) return nullptr;
  // Clear leaves old values in the inline records, so the search must stop at the count.
  const size_t inlineCount = std::min(count_, kInlineRecords);
  for (size_t k = 0; k < inlineCount; ++k) {
    if (first_[k].GetTagId() == tagId) return &first_[k];
  }
  for (const TagData& record : more_) {
    if (record.GetTagId() == tagId) return &record;
  }
  return nullptr;
}

bool TagDataSet::GetTagString(uint8_t tagId, std::string* out) const {
  const TagData* found = Find(tagId);
  if (found == nullptr || out == nullptr) return false;
  const TagData& record = *found;
  const uint8_t* value = record.GetValue();
  if (value == nullptr) {
    out->clear();
  } else {
    out->assign(reinterpret_cast<const char*>(value), record.GetLength());
  }
  return true;
}

bool TagDataSet::GetTagBytes(uint8_t tagId, const uint8_t** value, uint16_t* length) const {
  const TagData* found = Find(tagId);
  if (found == nullptr || value == nullptr || length == nullptr) return false;
  *value = found->GetValue();
  *length = found->GetLength();
  return true;
}

bool TagDataSet::GetTagULong(uint8_t tagId, uint32_t* out) const {
  const TagData* found = Find(tagId);
  if (found == nullptr || out == nullptr) return false;
  const TagData& record = *found;
  // A length of four also rules out the null pointer of an empty value; 78 56 34 12 gives
  // 0x12345678.
  if (record.GetLength() != 4) return false;
  const uint8_t* v = record.GetValue();
  *out = uint32_t{v[0]} | (uint32_t{v[1]} << 8) | (uint32_t{v[2]} << 16) | (uint32_t{v[3]} << 24);
  return true;
}
