// A result set over a recordset of the data-access layer of port/ado. Used
// on the thread that owns its connection item.
#pragma once

#include <memory>

#include "db/db_result_set.h"

namespace os::ado {
struct Cell;
class Recordset;
}  // namespace os::ado

class ADOResultSet : public DBResultSet {
 public:
  explicit ADOResultSet(std::shared_ptr<os::ado::Recordset> recordset);
  ~ADOResultSet() override;

  bool GetString(const char* column, std::string* out) override;
  bool GetWString(const char* column, std::u16string* out) override;
  bool GetTime(const char* column, int32_t* out) override;
  bool GetSystemTime(const char* column, os::SystemTime* out) override;
  bool GetLong(const char* column, int32_t* out) override;
  bool GetShort(const char* column, int32_t* out) override;
  bool GetBlob(const char* column, BlobHolder* out) override;
  int32_t GetRecordCount() override;
  void MoveFirst() override;
  void MoveLast() override;
  void MoveNext() override;
  void MovePrevious() override;
  bool HasRecord() override;
  bool GetInt64(const char* column, int64_t* out) override;
  int32_t ColumnIndex(const char* column) override;
  bool GetStringAt(int32_t column, std::string* out) override;
  bool GetInt64At(int32_t column, int64_t* out) override;
  bool GetBlobAt(int32_t column, BlobHolder* out) override;
  size_t TakeRows(DBRowPage* page, size_t most) override;

 private:
  // Steps shared by the getters: arguments present, not at the end, the
  // field found, not null; false when one fails (the error text is set).
  // A column is named, or given by its place (ColumnIndex).
  template <typename Out, typename Read>
  bool ReadField(const char* column, Out* out, bool textNull, Read read);
  template <typename Out, typename Read>
  bool ReadFieldAt(int32_t column, Out* out, bool textNull, Read read);
  // The last steps: the cell present (null past the end) and not null.
  template <typename Out, typename Read>
  bool TakeCell(const os::ado::Cell* cell, Out* out, bool textNull, Read read);

  std::shared_ptr<os::ado::Recordset> recordset_;
};
