/*
 * Keeps a tag number with its own copy of a value. Up to kInlineBytes the value lies inside the
 * object, beyond that in a heap block, and GetValue tells the two apart by whether heap_ is set.
 */
#include "tagdata/tag_data.h"

#include <cstring>
#include <utility>

TagData::TagData(uint8_t tagId, const uint8_t* value, uint16_t length) : tagId_(tagId) {
  SetValue(value, length);
}

TagData::TagData(const TagData& other) : tagId_(other.tagId_) { SetValue(other.GetValue(), other.length_); }

TagData& TagData::operator=(const TagData& other) {
  if (this != &other) {
    // The value goes first: if its allocation throws, the old tag still stands with the old value.
    SetValue(other.GetValue(), other.length_);
    tagId_ = other.tagId_;
  }
  return *this;
}

TagData::TagData(TagData&& other) noexcept : tagId_(other.tagId_), length_(other.length_),
                                              heap_(std::move(other.heap_)) {
  std::memcpy(inline_, other.inline_, sizeof inline_);
  // Marks the source as empty, since its heap block has moved away.
  other.length_ = 0;
}

TagData& TagData::operator=(TagData&& other) noexcept {
  if (this != &other) {
    tagId_ = other.tagId_;
    length_ = other.length_;
    heap_ = std::move(other.heap_);
    std::memcpy(inline_, other.inline_, sizeof inline_);
    other.length_ = 0;
  }
  return *this;
}

void TagData::SetValue(const uint8_t* value, uint16_t length) {
  if (length > kInlineBytes) {
    // Allocated before anything changes, so a failure leaves the old value.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
    std::memcpy(copy.get(), value, length);
    heap_ = std::move(copy);
  } else {
    heap_.reset();
    // An empty value may come with a null pointer, as GetValue itself returns one.
    if (length > 0) std::memcpy(inline_, value, length);
  }
  length_ = length;
}

const uint8_t* TagData::GetValue() const {
  if (length_ == 0) return nullptr;
  return heap_ ? heap_.get() : inline_;
}
