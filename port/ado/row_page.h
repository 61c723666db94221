// A page of rows of a forward-only result, each field written by the driver
// where it stays: the thread that reads the result copies no value, and
// hands the whole page to the thread that takes the rows apart. Filled by
// one thread, then read by one thread at a time; the hand-over between them
// is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "port/ado/cell.h"

namespace os::ado {

class RowPage {
 public:
  // A field as stored: its variant type, its size as a Cell holds it, and
  // its content (the integer, the date, the UTF-16 units or the bytes),
  // aligned for its type.
  struct Field {
    uint16_t type = 0;
    int32_t actualSize = 0;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
  };

  RowPage() = default;
  RowPage(const RowPage&) = delete;
  RowPage& operator=(const RowPage&) = delete;

  size_t Rows() const { return columns_ == 0 ? 0 : fields_.size() / columns_; }
  // Empties the page and keeps its memory for the next rows.
  void Clear();

  // Field `column` of row `row` (below Rows()); raises ComError (item not
  // found) for a column the rows do not have.
  Field At(size_t row, size_t column) const;
  // The same field unpacked into `cell`, as the recordset's own row holds
  // it, reusing the cell's buffers.
  void ReadCell(size_t row, size_t column, Cell* cell) const;

  // Packs a copy of `row` after the last row.
  void AppendRow(const Row& row);

  // Writes one row field after field; a row not committed is taken out
  // again, so that the page only ever holds whole rows.
  class RowWriter {
   public:
    RowWriter(RowPage* page, size_t columns);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // At least `bytes` of room after what the current field holds so far;
    // valid until the next call.
    uint8_t* Room(size_t bytes) {
      page_->Reserve(bytes);
      return page_->data_.get() + page_->used_;
    }
    // The current field holds `bytes` more of the room given last.
    void Grow(size_t bytes) { page_->used_ += bytes; }
    // Ends the current field: the content written since the last EndField.
    void EndField(uint16_t type, int32_t actualSize);
    // A field with a fixed-size content.
    void Put(uint16_t type, int32_t actualSize, const void* content, size_t bytes) {
      if (bytes > 0) std::memcpy(Room(bytes), content, bytes);
      Grow(bytes);
      EndField(type, actualSize);
    }
    void Commit();

   private:
    RowPage* page_;
    size_t rowStart_;
    size_t fieldsStart_;
    size_t fieldStart_;  // where the current field's header stands
    bool committed_ = false;
  };

 private:
  // Room for `bytes` more after what is used; the fields and rows'
  // places stay as they are, their addresses do not.
  void Reserve(size_t bytes) {
    if (bytes > capacity_ - used_) Enlarge(bytes);
  }
  void Enlarge(size_t bytes);

  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t columns_ = 0;
  std::vector<size_t> fields_;  // where each field's header stands, row after row
};

}  // namespace os::ado
