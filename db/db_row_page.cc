/*
 * Reads fields straight out of a page of rows. ReadAt does the checks and turns a ComError into
 * error text, and each getter supplies a reader that takes the common types from the page's own
 * bytes. Other types are unpacked into scratch_, which all getters share, so even reading needs
 * one thread at a time.
 */
#include "db/db_row_page.h"

#include <algorithm>
#include <cstring>

#include "db/blob_holder.h"
#include "db/cell_reading.h"
#include "db/db_result_set.h"
#include "platform/text_conversion.h"
#include "port/ado/com_error.h"

using os::ado::RowPage;

template <typename Out, typename Read>
bool DBRowPage::ReadAt(size_t row, int32_t column, Out* out, bool textNull, Read read) {
  if (out == nullptr) {
    errorText_ = "Null pointer passed in";
    return false;
  }
  try {
    // -1 (no such column) is out of every page's range.
    const size_t place = column < 0 ? SIZE_MAX : static_cast<size_t>(column);
    const RowPage::Field field = page_.At(row, place);
    // An empty text of size 0 is a value for GetStringAt, but GetBlobAt reports the same field as
    // NULL.
    const bool isNull = textNull ? field.type == os::ado::kVariantNull : field.actualSize <= 0;
    if (isNull) {
      errorText_ = DBResultSet::kNullValue;
      return false;
    }
    // Inside the try, so a conversion the field's type cannot give also ends as false with a text.
    read(field, row, place, out);
    return true;
  } catch (const os::ado::ComError& error) {
    errorText_ = WideToAnsi(error.Description());
    return false;
  }
}

bool DBRowPage::GetStringAt(size_t row, int32_t column, std::string* out) {
  return ReadAt(row, column, out, true, [this](const RowPage::Field& field, size_t r, size_t c, std::string* o) {
    if (field.type == os::ado::kVariantText) {
      NarrowText(reinterpret_cast<const char16_t*>(field.data), field.bytes / sizeof(char16_t), o);
      return;
    }
    page_.ReadCell(r, c, &scratch_);
    ReadCellString(scratch_, o);
  });
}

bool DBRowPage::GetInt64At(size_t row, int32_t column, int64_t* out) {
  return ReadAt(row, column, out, false, [this](const RowPage::Field& field, size_t r, size_t c, int64_t* o) {
    if (field.type == os::ado::kVariantInt32 || field.type == os::ado::kVariantInt16) {
      int32_t value = 0;
      // Both types are read as four bytes; memcpy asks no alignment of the page's data.
      std::memcpy(&value, field.data, sizeof value);
      *o = value;
      return;
    }
    if (field.type == os::ado::kVariantInt64) {
      std::memcpy(o, field.data, sizeof *o);
      return;
    }
    page_.ReadCell(r, c, &scratch_);
    ReadCellInt64(scratch_, o);
  });
}

bool DBRowPage::GetBlobAt(size_t row, int32_t column, BlobHolder* out) {
  return ReadAt(row, column, out, false, [this](const RowPage::Field& field, size_t r, size_t c, BlobHolder* o) {
    if (field.type == (os::ado::kVariantArray | os::ado::kVariantByte)) {
      // ReadAt has already refused sizes below 1, so the cast cannot wrap; a size of 10 over 8
      // stored bytes yields 8.
      const size_t size = std::min(static_cast<size_t>(field.actualSize), field.bytes);
      o->Set(field.data, static_cast<int32_t>(size));
      return;
    }
    page_.ReadCell(r, c, &scratch_);
    ReadCellBlob(scratch_, o);
  });
}
