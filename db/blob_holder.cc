/*
 * Keeps one growing buffer for bytes copied in, and renders bytes as hexadecimal text.
 */
#include "db/blob_holder.h"

#include <cstring>

#include "port/number_text.h"

void BlobHolder::Set(const uint8_t* bytes, int32_t count) {
  if (count < 1) {
    size_ = 0;
    return;
  }
  const size_t bytesWanted = static_cast<size_t>(count);
  // The buffer never shrinks: after 100 bytes, a Set of 40 and then 80 reuses it without
  // allocating.
  if (bytesWanted > capacity_) {
    data_.reset(new uint8_t[bytesWanted]);
    capacity_ = bytesWanted;
  }
  std::memcpy(data_.get(), bytes, bytesWanted);
  size_ = count;
}

void BytesToHexText(const uint8_t* bytes, int32_t count, bool prefix, std::string* out) {
  if (prefix) out->append("0x");
  if (count <= 0) return;
  os::AppendHexBytes(*out, bytes, static_cast<size_t>(count));
}
