/*
 * Turns a cell's value into raw bytes and back, choosing the layout by variant type. The caller
 * sizes the buffer with PackedContentBytes, fills it with PackContent, and must keep the type,
 * actual size and byte count, since the bytes carry none of them. The three switches have to agree
 * on each type's width, or a pack would overrun its space or an unpack misread it.
 */
#include "port/ado/packed_cell.h"

#include <cstring>

namespace os::ado {

// Sizes are in bytes, so a text of three UTF-16 units takes 6. Empty text and null both give 0;
// only the type tells them apart.
size_t PackedContentBytes(const Cell& cell) {
  switch (cell.value.Type()) {
    case kVariantInt16:
    case kVariantInt32:
      return sizeof(int32_t);
    case kVariantInt64:
    case kVariantDate:
      return sizeof(double);
    case kVariantText:
      return cell.value.StoredText()->size() * sizeof(char16_t);
    case kVariantArray | kVariantByte:
      return cell.value.Bytes().size();
    default:
      return 0;
  }
}

// Copies with memcpy, so `out` needs no particular alignment.
void PackContent(const Cell& cell, uint8_t* out) {
  switch (cell.value.Type()) {
    case kVariantInt16:
    case kVariantInt32: {
      const int32_t value = cell.value.Int32();
      std::memcpy(out, &value, sizeof value);
      return;
    }
    case kVariantInt64: {
      const int64_t value = cell.value.Int64();
      std::memcpy(out, &value, sizeof value);
      return;
    }
    case kVariantDate: {
      const double value = cell.value.Date();
      std::memcpy(out, &value, sizeof value);
      return;
    }
    case kVariantText: {
      const std::u16string& text = *cell.value.StoredText();
      // An empty value writes nothing, which also avoids handing memcpy a pointer that may be
      // null.
      if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
      return;
    }
    case kVariantArray | kVariantByte: {
      const std::vector<uint8_t>& bytes = cell.value.Bytes();
      if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
      return;
    }
    default:
      return;
  }
}

// `bytes` matters for text and binary only; the fixed-width types read their full width from
// `content` regardless.
void UnpackContent(uint16_t type, int32_t actualSize, const uint8_t* content, size_t bytes, Cell* cell) {
  cell->actualSize = actualSize;
  switch (type) {
    case kVariantInt16:
    case kVariantInt32: {
      int32_t value = 0;
      std::memcpy(&value, content, sizeof value);
      if (type == kVariantInt16) {
        // The value was widened from 16 bits when packed, so narrowing it again loses nothing.
        cell->value.SetInt16(static_cast<int16_t>(value));
      } else {
        cell->value.SetInt32(value);
      }
      return;
    }
    case kVariantInt64: {
      int64_t value = 0;
      std::memcpy(&value, content, sizeof value);
      cell->value.SetInt64(value);
      return;
    }
    case kVariantDate: {
      double value = 0;
      std::memcpy(&value, content, sizeof value);
      cell->value.SetDate(value);
      return;
    }
    case kVariantText: {
      std::u16string& text = cell->value.ResetText();
      text.resize(bytes / sizeof(char16_t));
      if (!text.empty()) std::memcpy(&text[0], content, text.size() * sizeof(char16_t));
      return;
    }
    case kVariantArray | kVariantByte: {
      std::vector<uint8_t>& out = cell->value.ResetBytes();
      // Copies the bytes, so the cell does not depend on `content` afterwards.
      out.assign(content, content + bytes);
      return;
    }
    default:
      cell->value.SetNull();
      return;
  }
}

}  // namespace os::ado
