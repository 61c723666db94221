#include "port/ado/row_page.h"

#include <algorithm>
#include <cstring>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/ado/packed_cell.h"
#include "port/prefetch.h"

namespace os::ado {

namespace {

// How far ahead of a new row its writer asks for room, and how many lines
// of 64 bytes it asks for (a row of the users query takes some 450 bytes);
// and how many rows ahead it asks for the line of their field places.
constexpr size_t kWriteAheadBytes = 4096;
constexpr size_t kRowLines = 8;
constexpr size_t kFieldsAheadRows = 8;

// Each field: its variant type (2 bytes, then 2 unused), its size as a Cell
// holds it (4 bytes), the length of its content (8 bytes), then the content,
// padded so that the next field starts on 8 bytes: the driver writes an
// integer or UTF-16 units where they are read later.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kAlign = 8;
// The first memory a page takes: a few hundred rows of the users query.
constexpr size_t kFirstBytes = size_t{64} << 10;

size_t Aligned(size_t offset) { return (offset + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

void RowPage::Clear() {
  used_ = 0;
  columns_ = 0;
  fields_.clear();
}

void RowPage::Enlarge(size_t bytes) {
  const size_t capacity = std::max({capacity_ * 2, used_ + bytes, kFirstBytes});
  std::unique_ptr<uint8_t[]> data(new uint8_t[capacity]);
  if (used_ > 0) std::memcpy(data.get(), data_.get(), used_);
  data_ = std::move(data);
  capacity_ = capacity;
}

RowPage::Field RowPage::At(size_t row, size_t column) const {
  if (column >= columns_) RaiseItemNotFound();
  const uint8_t* header = data_.get() + fields_[row * columns_ + column];
  Field field;
  uint64_t bytes = 0;
  std::memcpy(&field.type, header, sizeof field.type);
  std::memcpy(&field.actualSize, header + 4, sizeof field.actualSize);
  std::memcpy(&bytes, header + 8, sizeof bytes);
  field.data = header + kHeaderBytes;
  field.bytes = static_cast<size_t>(bytes);
  return field;
}

void RowPage::ReadCell(size_t row, size_t column, Cell* cell) const {
  const Field field = At(row, column);
  UnpackContent(field.type, field.actualSize, field.data, field.bytes, cell);
}

void RowPage::AppendRow(const Row& row) {
  RowWriter writer(this, row.size());
  for (const Cell& cell : row) {
    const size_t bytes = PackedContentBytes(cell);
    PackContent(cell, writer.Room(bytes));
    writer.Grow(bytes);
    writer.EndField(cell.value.Type(), cell.actualSize);
  }
  writer.Commit();
}

RowPage::RowWriter::RowWriter(RowPage* page, size_t columns)
    : page_(page), rowStart_(page->used_), fieldsStart_(page->fields_.size()), fieldStart_(page->used_) {
  // Every row of a page has the columns of its result.
  page_->columns_ = columns;
  page_->Reserve(kHeaderBytes);
  page_->used_ += kHeaderBytes;
  // The room some rows ahead is asked for in the writer's cache now: a
  // page's memory was last read by the thread the rows are handed to, and
  // a store into a line that another processor holds waits for it, which
  // the driver's next call then waits for in turn. A survey of 1,000,000
  // users through the TDS peer read its rows in 0.77-0.82 s against
  // 0.77-1.22 s without it (bench/results/2027-01-04-survey-diagnostics-reader.txt).
  const size_t ahead = page_->used_ + kWriteAheadBytes;
  if (ahead + kRowLines * 64 <= page_->capacity_) {
    for (size_t line = 0; line < kRowLines; ++line) os::PrefetchForWrite(page_->data_.get() + ahead + line * 64);
  }
  // The field places too (a row of eight columns fills one line of them):
  // the reading thread's own time for the rows of 100,000 users fell from
  // 0.079 s to 0.071 s (medians of 40 runs,
  // bench/results/2027-01-04-survey-diagnostics-start.txt).
  const size_t fieldsAhead = fieldsStart_ + kFieldsAheadRows * columns;
  if (fieldsAhead + columns <= page_->fields_.capacity()) os::PrefetchForWrite(page_->fields_.data() + fieldsAhead);
}

RowPage::RowWriter::~RowWriter() {
  if (committed_) return;
  page_->used_ = rowStart_;
  page_->fields_.resize(fieldsStart_);
}

void RowPage::RowWriter::EndField(uint16_t type, int32_t actualSize) {
  struct {
    uint16_t type;
    uint16_t unused;
    int32_t actualSize;
    uint64_t bytes;
  } header{type, 0, actualSize, page_->used_ - fieldStart_ - kHeaderBytes};
  static_assert(sizeof header == kHeaderBytes, "the header as stored");
  std::memcpy(page_->data_.get() + fieldStart_, &header, sizeof header);
  page_->fields_.push_back(fieldStart_);
  // The next field's header, where its content will be aligned.
  const size_t next = Aligned(page_->used_);
  page_->Reserve(next - page_->used_ + kHeaderBytes);
  fieldStart_ = next;
  page_->used_ = next + kHeaderBytes;
}

void RowPage::RowWriter::Commit() {
  // The header begun for a field after the last is not part of the row.
  page_->used_ = fieldStart_;
  committed_ = true;
}

}  // namespace os::ado
