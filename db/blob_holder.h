// An owned byte array filled by GetBlob, and the hexadecimal rendering of
// bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BlobHolder {
 public:
  BlobHolder() = default;
  BlobHolder(const BlobHolder&) = delete;
  BlobHolder& operator=(const BlobHolder&) = delete;

  // Replaces the content with a copy of `count` bytes, in the buffer it
  // already has when that is large enough; a count of 0 or less leaves it
  // empty.
  void Set(const uint8_t* bytes, int32_t count);
  // Null when empty.
  const uint8_t* Data() const { return size_ > 0 ? data_.get() : nullptr; }
  int32_t Size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  int32_t size_ = 0;
};

// Appends "0x" (with `prefix`) and two upper-case hexadecimal digits per byte
// to `out`, without clearing it.
void BytesToHexText(const uint8_t* bytes, int32_t count, bool prefix, std::string* out);
