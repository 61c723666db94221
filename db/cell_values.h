// How a cell of a result becomes the value a getter gives, shared by the
// result set and the records taken out of it so that both read alike.
// Any thread may call, for a cell no other thread is changing.
#pragma once

#include <cstdint>
#include <string>

class BlobHolder;
namespace os::ado {
struct Cell;
}  // namespace os::ado

// Why a getter finds no value in `cell`: "EOF reached" for a null cell (past
// the last record) or the NULL text, for which text getters take a NULL value
// and the others an empty one (`textNull`); null when there is a value.
const char* CellProblem(const os::ado::Cell* cell, bool textNull);

// The cell's value as text in the ANSI code page (up to a NUL), as a 64-bit
// integer, as bytes.
void CellToString(const os::ado::Cell& cell, std::string* out);
void CellToInt64(const os::ado::Cell& cell, int64_t* out);
void CellToBlob(const os::ado::Cell& cell, BlobHolder* out);
