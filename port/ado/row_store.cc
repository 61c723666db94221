#include "port/ado/row_store.h"

#include <cstring>

#include "port/ado/packed_cell.h"

namespace os::ado {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;

// Each field: its variant type (2 bytes), its size (4 bytes, as Cell holds
// it; for text and byte arrays the length of the content), then the content: nothing for null, 4 bytes for an integer, 8 for a
// 64-bit integer or a date, the units or bytes for text and byte arrays.
constexpr size_t kHeaderBytes = sizeof(uint16_t) + sizeof(int32_t);

uint8_t* Put(uint8_t* at, const void* data, size_t bytes) {
  if (bytes > 0) std::memcpy(at, data, bytes);
  return at + bytes;
}

}  // namespace

uint8_t* RowStore::Reserve(size_t bytes) {
  if (bytes > blockRoom_) {
    // A row larger than a block gets a block of its own size.
    const size_t size = bytes > kBlockBytes ? bytes : kBlockBytes;
    blocks_.emplace_back(new uint8_t[size]);
    blockRoom_ = size;
    blockUsed_ = 0;
  }
  uint8_t* at = blocks_.back().get() + blockUsed_;
  blockUsed_ += bytes;
  blockRoom_ -= bytes;
  return at;
}

void RowStore::Append(const Row& row) {
  size_t bytes = 0;
  for (const Cell& cell : row) bytes += kHeaderBytes + PackedContentBytes(cell);
  uint8_t* at = Reserve(bytes);
  rows_.push_back(at);
  for (const Cell& cell : row) {
    const uint16_t type = cell.value.Type();
    at = Put(at, &type, sizeof type);
    at = Put(at, &cell.actualSize, sizeof cell.actualSize);
    PackContent(cell, at);
    at += PackedContentBytes(cell);
  }
}

void RowStore::ReadCell(size_t index, size_t column, Cell* cell) const {
  const uint8_t* at = rows_[index];
  uint16_t type = 0;
  int32_t actualSize = 0;
  size_t content = 0;
  for (size_t i = 0;; ++i) {
    std::memcpy(&type, at, sizeof type);
    std::memcpy(&actualSize, at + sizeof type, sizeof actualSize);
    at += kHeaderBytes;
    switch (type) {
      case kVariantInt16:
      case kVariantInt32:
        content = sizeof(int32_t);
        break;
      case kVariantInt64:
      case kVariantDate:
        content = sizeof(double);
        break;
      case kVariantText:
      case kVariantArray | kVariantByte:
        content = static_cast<size_t>(actualSize);
        break;
      default:
        content = 0;
        break;
    }
    if (i == column) break;
    at += content;
  }
  UnpackContent(type, actualSize, at, content, cell);
}

void RowStore::Clear() {
  rows_.clear();
  rows_.shrink_to_fit();
  blocks_.clear();
  blockRoom_ = 0;
  blockUsed_ = 0;
}

}  // namespace os::ado
