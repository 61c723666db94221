// One record taken out of a result set (DBResultSet::TakeRow), read by the
// column places of that result with the rules of its getters. Whoever holds
// it may read it on any thread, one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BlobHolder;
namespace os::ado {
struct Cell;
}  // namespace os::ado

class DBRow {
 public:
  DBRow();
  ~DBRow();
  DBRow(DBRow&&) noexcept;
  DBRow& operator=(DBRow&&) noexcept;
  DBRow(const DBRow&) = delete;
  DBRow& operator=(const DBRow&) = delete;

  // As the result set's getters of the same names, with the same error
  // texts; a row that holds no record fails them with "EOF reached".
  bool GetStringAt(int32_t column, std::string* out);
  bool GetInt64At(int32_t column, int64_t* out);
  bool GetBlobAt(int32_t column, BlobHolder* out);
  const char* GetLastErrorText() const { return errorText_.c_str(); }
  // True once a record was handed over (DBResultSet::TakeRow).
  bool Holds() const { return held_; }

 private:
  friend class ADOResultSet;

  template <typename Out, typename Read>
  bool ReadAt(int32_t column, Out* out, bool textNull, Read read);

  std::vector<os::ado::Cell> cells_;
  bool held_ = false;
  std::string errorText_;
};
