/*
 * Reads typed values from the current row of a recordset and moves through its rows. Readers by
 * name go through ReadField and those by position through ReadFieldAt; both find the cell and pass
 * it to TakeCell, which tests for null before the type's own read function converts it. A ComError
 * on the way becomes the stored error text and a false return. TakeRows goes round this path and
 * moves rows straight into a page.
 */
#include "db/ado_result_set.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "db/blob_holder.h"
#include "db/cell_reading.h"
#include "db/db_row_page.h"
#include "platform/text_conversion.h"
#include "port/ado/com_error.h"
#include "port/ado/ole_date.h"
#include "port/ado/recordset.h"

using os::ado::ComError;
using os::ado::Cell;
using os::ado::Recordset;
using os::ado::Variant;

namespace {

// Text up to its first NUL, as a counted string of the source would end.
std::u16string UpToNul(std::u16string text) {
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

// The throw relies on running inside a read function, where the catch in ReadField turns it into
// the error text and false.
os::SystemTime DateOf(const Variant& value) {
  os::SystemTime t;
  if (!os::ado::OleDateToSystemTime(value.Date(), &t)) {
    throw ComError(os::ado::kTypeMismatch, u"Invalid date value.");
  }
  return t;
}

}  // namespace

ADOResultSet::ADOResultSet(std::shared_ptr<Recordset> recordset) : recordset_(std::move(recordset)) {}

ADOResultSet::~ADOResultSet() = default;

// The end of the rows is tested before the column is looked up, so past the last row even an
// unknown name reports "EOF reached".
template <typename Out, typename Read>
bool ADOResultSet::ReadField(const char* column, Out* out, bool textNull, Read read) {
  if (column == nullptr || out == nullptr) {
    SetError("Null pointer passed in");
    return false;
  }
  try {
    if (recordset_->Eof()) {
      SetError("EOF reached");
      return false;
    }
    return TakeCell(recordset_->CellAt(recordset_->GetFields().Item(column).Index()), out, textNull, read);
  } catch (const ComError& error) {
    SetError(WideToAnsi(error.Description()).c_str());
    return false;
  }
}

// Skips the name lookup and the separate end test; a null cell from CellAt is reported by TakeCell
// instead.
template <typename Out, typename Read>
bool ADOResultSet::ReadFieldAt(int32_t column, Out* out, bool textNull, Read read) {
  if (out == nullptr) {
    SetError("Null pointer passed in");
    return false;
  }
  try {
    // -1 (no such column) is out of every result's range.
    return TakeCell(recordset_->CellAt(column < 0 ? SIZE_MAX : static_cast<size_t>(column)), out, textNull, read);
  } catch (const ComError& error) {
    SetError(WideToAnsi(error.Description()).c_str());
    return false;
  }
}

template <typename Out, typename Read>
bool ADOResultSet::TakeCell(const Cell* cell, Out* out, bool textNull, Read read) {
  if (cell == nullptr) {
    SetError("EOF reached");
    return false;
  }
  // With textNull set only a real NULL counts, so an empty string reads as "" with true. Otherwise
  // a size of 0 counts as null too, so an empty blob gives false with kNullValue.
  const bool isNull = textNull ? cell->value.IsNull() : cell->actualSize <= 0;
  if (isNull) {
    SetError(kNullValue);
    return false;
  }
  // May throw on a failed conversion, which is why callers keep TakeCell inside their try block.
  read(*cell, out);
  return true;
}


bool ADOResultSet::GetString(const char* column, std::string* out) {
  return ReadField(column, out, true, ReadCellString);
}

bool ADOResultSet::GetWString(const char* column, std::u16string* out) {
  return ReadField(column, out, true, [](const Cell& f, std::u16string* o) {
    // Text already stored as UTF-16 is copied once, up to the NUL: u"ab\0cd" gives u"ab". Without
    // a NUL, find returns npos and assign takes the whole string. Other types are converted first.
    if (const std::u16string* text = f.value.StoredText()) {
      o->assign(*text, 0, text->find(u'\0'));
      return;
    }
    *o = UpToNul(f.value.Text());
  });
}

bool ADOResultSet::GetTime(const char* column, int32_t* out) {
  return ReadField(column, out, false, [](const Cell& f, int32_t* o) {
    // 2147483647 still fits, while 2147483648 is stored as 0; the call returns true for both.
    int64_t seconds = os::ado::SystemTimeToUnixSeconds(DateOf(f.value));
    // Beyond the 32-bit range the count has no meaning; 0 marks it.
    bool fits = seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max();
    *o = fits ? static_cast<int32_t>(seconds) : 0;
  });
}

bool ADOResultSet::GetSystemTime(const char* column, os::SystemTime* out) {
  return ReadField(column, out, false, [](const Cell& f, os::SystemTime* o) { *o = DateOf(f.value); });
}

bool ADOResultSet::GetLong(const char* column, int32_t* out) {
  return ReadField(column, out, false, [](const Cell& f, int32_t* o) { *o = f.value.Int32(); });
}

bool ADOResultSet::GetInt64(const char* column, int64_t* out) { return ReadField(column, out, false, ReadCellInt64); }

bool ADOResultSet::GetShort(const char* column, int32_t* out) {
  return ReadField(column, out, false, [](const Cell& f, int32_t* o) { *o = f.value.Int16(); });
}

bool ADOResultSet::GetBlob(const char* column, BlobHolder* out) { return ReadField(column, out, false, ReadCellBlob); }

// Lets a caller resolve a name once and then use the readers by position for each row. Failure
// sets no error text, and the -1 can be passed on, since ReadFieldAt maps it to an impossible
// index.
int32_t ADOResultSet::ColumnIndex(const char* column) {
  if (column == nullptr) return -1;
  try {
    const size_t index = recordset_->GetFields().Item(column).Index();
    return index > INT32_MAX ? -1 : static_cast<int32_t>(index);
  } catch (const ComError&) {
    return -1;
  }
}

bool ADOResultSet::GetStringAt(int32_t column, std::string* out) { return ReadFieldAt(column, out, true, ReadCellString); }

bool ADOResultSet::GetInt64At(int32_t column, int64_t* out) { return ReadFieldAt(column, out, false, ReadCellInt64); }

bool ADOResultSet::GetBlobAt(int32_t column, BlobHolder* out) { return ReadFieldAt(column, out, false, ReadCellBlob); }

// No handler here or in the moves below: a ComError from the recordset passes to the caller.
size_t ADOResultSet::TakeRows(DBRowPage* page, size_t most) { return recordset_->TakeRows(&page->Storage(), most); }

int32_t ADOResultSet::GetRecordCount() { return recordset_->RecordCount(); }

void ADOResultSet::MoveFirst() { recordset_->MoveFirst(); }

void ADOResultSet::MoveLast() { recordset_->MoveLast(); }

void ADOResultSet::MoveNext() { recordset_->MoveNext(); }

void ADOResultSet::MovePrevious() { recordset_->MovePrevious(); }

// Tests only for the end of the rows, so a loop checks it before each read and calls MoveNext
// after.
bool ADOResultSet::HasRecord() { return !recordset_->Eof(); }
