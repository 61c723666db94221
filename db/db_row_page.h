// Rows that a result set read forward only hands over a page at a time
// (DBResultSet::TakeRows), for another thread to take apart: each getter
// answers for a row of the page as the result set's getter of the same name
// did while it stood on that row. Filled by one thread, then read by one
// thread at a time; the hand-over between them is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "port/ado/cell.h"
#include "port/ado/row_page.h"

class BlobHolder;

class DBRowPage {
 public:
  DBRowPage() = default;
  DBRowPage(const DBRowPage&) = delete;
  DBRowPage& operator=(const DBRowPage&) = delete;

  size_t Rows() const { return page_.Rows(); }
  // Empties the page; its memory stays for the next rows.
  void Clear() { page_.Clear(); }

  // `row` below Rows(), `column` from DBResultSet::ColumnIndex. True when
  // the value was stored; on false the output is unchanged and the error
  // text says why.
  bool GetStringAt(size_t row, int32_t column, std::string* out);
  bool GetInt64At(size_t row, int32_t column, int64_t* out);
  bool GetBlobAt(size_t row, int32_t column, BlobHolder* out);
  const char* GetLastErrorText() const { return errorText_.c_str(); }

  // Where the result set writes the rows.
  os::ado::RowPage& Storage() { return page_; }

 private:
  // The steps every getter shares: output present, field found, not null;
  // `read` takes the field as stored, or the cell it unpacks to for the
  // rarer conversions.
  template <typename Out, typename Read>
  bool ReadAt(size_t row, int32_t column, Out* out, bool textNull, Read read);

  os::ado::RowPage page_;
  os::ado::Cell scratch_;
  std::string errorText_;
};
