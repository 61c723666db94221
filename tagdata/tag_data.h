// One field of a tag-length-value byte string: its tag id, its length and an
// owned copy of its value bytes.
#pragma once

#include <cstdint>
#include <memory>

class TagData {
 public:
  TagData() = default;
  TagData(uint8_t tagId, const uint8_t* value, uint16_t length);
  TagData(const TagData& other);
  TagData& operator=(const TagData& other);
  TagData(TagData&& other) noexcept;
  TagData& operator=(TagData&& other) noexcept;
  ~TagData() = default;

  uint8_t GetTagId() const { return tagId_; }
  void SetTagId(uint8_t tagId) { tagId_ = tagId; }
  uint16_t GetLength() const { return length_; }

  // Replaces the value with a copy of `length` bytes; may throw std::bad_alloc.
  void SetValue(const uint8_t* value, uint16_t length);
  // Null when the value is empty.
  const uint8_t* GetValue() const;

 private:
  // Values are mostly a few bytes (numbers, versions): those stay inline.
  static constexpr uint16_t kInlineBytes = 16;

  uint8_t tagId_ = 0;
  uint16_t length_ = 0;
  // Only the first length_ bytes are ever read as a value.
  uint8_t inline_[kInlineBytes];
  std::unique_ptr<uint8_t[]> heap_;
};
