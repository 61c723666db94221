// One field of a tag-length-value byte string: its tag id, its length and an
// owned copy of its value bytes.
#pragma once

#include <cstdint>
#include <vector>

class TagData {
 public:
  TagData() = default;
  TagData(uint8_t tagId, const uint8_t* value, uint16_t length);

  uint8_t GetTagId() const { return tagId_; }
  void SetTagId(uint8_t tagId) { tagId_ = tagId; }
  uint16_t GetLength() const { return static_cast<uint16_t>(value_.size()); }

  // Replaces the value with a copy of `length` bytes; may throw std::bad_alloc.
  void SetValue(const uint8_t* value, uint16_t length);
  // Null when the value is empty.
  const uint8_t* GetValue() const { return value_.empty() ? nullptr : value_.data(); }

 private:
  uint8_t tagId_ = 0;
  std::vector<uint8_t> value_;
};
