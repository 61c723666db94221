// A cell's value as the packed rows (RowStore, RowPage) hold it: the bytes
// of its content, and the cell made again from them. The content is the
// 32-bit integer of a 16- or 32-bit one, the 64-bit integer, the date, the
// UTF-16 units or the bytes; a null has none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/ado/cell.h"

namespace os::ado {

size_t PackedContentBytes(const Cell& cell);
// Writes PackedContentBytes(cell) bytes at `out`.
void PackContent(const Cell& cell, uint8_t* out);
// Sets `cell` from a value of variant type `type` packed as above, reusing
// its buffers.
void UnpackContent(uint16_t type, int32_t actualSize, const uint8_t* content, size_t bytes, Cell* cell);

}  // namespace os::ado
