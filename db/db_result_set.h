// A cursor over the records a query returned, with typed access to the
// fields of the current record by column name. Owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "port/clock.h"

class BlobHolder;
class DBRowPage;

class DBResultSet {
 public:
  DBResultSet() = default;
  DBResultSet(const DBResultSet&) = delete;
  DBResultSet& operator=(const DBResultSet&) = delete;

  virtual ~DBResultSet() = default;
  // Each getter returns true when it stored a value; on false the output is
  // unchanged and the error text says why.
  virtual bool GetString(const char* column, std::string* out) = 0;
  virtual bool GetWString(const char* column, std::u16string* out) = 0;
  virtual bool GetTime(const char* column, int32_t* out) = 0;
  virtual bool GetSystemTime(const char* column, os::SystemTime* out) = 0;
  virtual bool GetLong(const char* column, int32_t* out) = 0;
  virtual bool GetShort(const char* column, int32_t* out) = 0;
  virtual bool GetBlob(const char* column, BlobHolder* out) = 0;
  virtual int32_t GetRecordCount() = 0;
  // The moves let the driver's errors through as exceptions.
  virtual void MoveFirst() = 0;
  virtual void MoveLast() = 0;
  virtual void MoveNext() = 0;
  virtual void MovePrevious() = 0;
  virtual bool HasRecord() = 0;
  // The integer value at full width (64 bits), never cut.
  virtual bool GetInt64(const char* column, int64_t* out) = 0;

  // The place of `column` in the result, for the getters below; -1 when the
  // result has none, and they then fail as the named getters would. For a
  // reader that takes the same columns row after row.
  virtual int32_t ColumnIndex(const char* column) = 0;
  virtual bool GetStringAt(int32_t column, std::string* out) = 0;
  virtual bool GetInt64At(int32_t column, int64_t* out) = 0;
  virtual bool GetBlobAt(int32_t column, BlobHolder* out) = 0;

  // For a result read forward only: moves the records from the current one
  // on into `page`, after the rows it holds, at most `most`, and returns
  // how many; the result then stands on the record after the last one
  // taken, or at its end. The page's getters answer for each row as the
  // *At getters above did. A driver error is thrown (like the moves') once
  // the rows read before it are in the page, and leaves the result at its
  // end.
  virtual size_t TakeRows(DBRowPage* page, size_t most) = 0;

  // The error text a getter leaves for a NULL value.
  static constexpr const char* kNullValue = "Value is NULL";

  void SetError(const char* text) { errorText_.assign(text != nullptr ? text : ""); }
  const char* GetLastErrorText() const { return errorText_.c_str(); }

 private:
  std::string errorText_;
};
