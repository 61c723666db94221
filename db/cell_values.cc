#include "db/cell_values.h"

#include <algorithm>
#include <vector>

#include "db/blob_holder.h"
#include "db/db_result_set.h"
#include "platform/text_conversion.h"
#include "port/ado/odbc_result.h"
#include "port/ascii.h"

const char* CellProblem(const os::ado::Cell* cell, bool textNull) {
  if (cell == nullptr) return "EOF reached";
  const bool isNull = textNull ? cell->value.IsNull() : cell->actualSize <= 0;
  return isNull ? DBResultSet::kNullValue : nullptr;
}

void CellToString(const os::ado::Cell& cell, std::string* out) {
  if (const std::u16string* text = cell.value.StoredText()) {
    // Converted where it lies, into the caller's buffer; ASCII without a
    // NUL (nearly every value) is the same in every code page that keeps
    // ASCII, and is copied across: 1.07 times as fast a survey through the
    // TDS peer (bench/results/2026-12-16-devices.txt, ascii-column).
    if (AnsiCodePage() != 0) {
      out->resize(text->size());
      if (os::NarrowPlainAscii(text->data(), text->size(), out->data())) return;
    }
    WideToAnsiInto(text->data(), std::min(text->find(u'\0'), text->size()), *out);
    return;
  }
  std::u16string text = cell.value.Text();
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  *out = WideToAnsi(text);
}

void CellToInt64(const os::ado::Cell& cell, int64_t* out) { *out = cell.value.Int64(); }

void CellToBlob(const os::ado::Cell& cell, BlobHolder* out) {
  const std::vector<uint8_t>& bytes = cell.value.Bytes();
  int32_t size = cell.actualSize;
  if (static_cast<size_t>(size) > bytes.size()) size = static_cast<int32_t>(bytes.size());
  out->Set(bytes.data(), size);
}
