#include "db/blob_holder.h"

#include <cstring>

void BlobHolder::Set(const uint8_t* bytes, int32_t count) {
  if (count < 1) {
    size_ = 0;
    return;
  }
  const size_t bytesWanted = static_cast<size_t>(count);
  if (bytesWanted > capacity_) {
    data_.reset(new uint8_t[bytesWanted]);
    capacity_ = bytesWanted;
  }
  std::memcpy(data_.get(), bytes, bytesWanted);
  size_ = count;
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
