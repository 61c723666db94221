// How a field of a fetched row becomes what a getter of the result sets
// hands out: one home for the result set's getters and those of a page of
// rows taken from it, so that both answer alike. Raise ComError where the
// field's type cannot give the value asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class BlobHolder;

namespace os::ado {
struct Cell;
}  // namespace os::ado

// UTF-16 `text` of `units` in the ANSI code page, up to its first NUL, in
// `out`'s own buffer.
void NarrowText(const char16_t* text, size_t units, std::string* out);

// The field as text (integers in decimal), as an integer at full width, and
// as bytes (at most as many as its size tells).
void ReadCellString(const os::ado::Cell& cell, std::string* out);
void ReadCellInt64(const os::ado::Cell& cell, int64_t* out);
void ReadCellBlob(const os::ado::Cell& cell, BlobHolder* out);
