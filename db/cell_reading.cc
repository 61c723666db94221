#include "db/cell_reading.h"

#include <algorithm>
#include <string_view>

#include "db/blob_holder.h"
#include "platform/text_conversion.h"
#include "port/ado/cell.h"
#include "port/ascii.h"

void NarrowText(const char16_t* text, size_t units, std::string* out) {
  // ASCII without a NUL (nearly every value) is the same in every code
  // page that keeps ASCII, and is copied across. Without the copy, the
  // helper that reads a survey's pages executed 931 M instructions per
  // 100,000 users through the TDS peer against 795 M with it (callgrind,
  // bench/results/2026-12-18-pages-instructions.txt); the wall-clock figure
  // of bench/results/2026-12-18-devices-pages.txt (ascii-column) lies within
  // that run's spread.
  if (AnsiCodePage() != 0) {
    out->resize(units);
    if (os::NarrowPlainAscii(text, units, out->data())) return;
  }
  WideToAnsiInto(text, std::min(std::u16string_view(text, units).find(u'\0'), units), *out);
}

void ReadCellString(const os::ado::Cell& cell, std::string* out) {
  if (const std::u16string* text = cell.value.StoredText()) {
    NarrowText(text->data(), text->size(), out);
    return;
  }
  std::u16string text = cell.value.Text();
  text.resize(std::min(text.find(u'\0'), text.size()));
  *out = WideToAnsi(text);
}

void ReadCellInt64(const os::ado::Cell& cell, int64_t* out) { *out = cell.value.Int64(); }

void ReadCellBlob(const os::ado::Cell& cell, BlobHolder* out) {
  const std::vector<uint8_t>& bytes = cell.value.Bytes();
  int32_t size = cell.actualSize;
  if (static_cast<size_t>(size) > bytes.size()) size = static_cast<int32_t>(bytes.size());
  out->Set(bytes.data(), size);
}
