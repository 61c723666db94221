#include "db/blob_holder.h"

#include <cstring>

void BlobHolder::Set(const uint8_t* bytes, int32_t count) {
  data_.reset();
  size_ = count;
  if (count >= 1) {
    data_.reset(new uint8_t[static_cast<size_t>(count)]);
    std::memcpy(data_.get(), bytes, static_cast<size_t>(count));
  } else {
    size_ = 0;
  }
}

void BytesToHexText(const uint8_t* bytes, int32_t count, bool prefix, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (prefix) out->append("0x");
  if (count <= 0) return;
  const size_t at = out->size();
  out->resize(at + 2 * static_cast<size_t>(count));
  char* p = out->data() + at;
  for (int32_t i = 0; i < count; ++i) {
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 0x0F];
  }
}
