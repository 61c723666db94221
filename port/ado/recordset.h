// The rows a query returned, with a current record and typed fields. A
// static cursor has an exact count and moves both ways: its rows are read in
// full at the open and held here. A forward-only cursor streams the rows
// from the open statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ado/ado_constants.h"
#include "port/ado/odbc_result.h"
#include "port/ado/row_store.h"
#include "port/ado/variant.h"

namespace os::ado {

class Connection;
class OdbcStatement;
class Recordset;
class RowPage;

// One column of the current record; valid while its recordset lives.
class Field {
 public:
  const std::string& Name() const;
  // The column's place in the result, from 0, for Recordset::CellAt.
  size_t Index() const { return index_; }
  // Size in bytes of the current value; kSizeUnknown (-1) for null.
  int32_t ActualSize() const;
  // The current value; valid until the recordset moves.
  const Variant& Value() const;

 private:
  friend class Fields;
  Field(const Recordset* recordset, size_t index) : recordset_(recordset), index_(index) {}
  const Recordset* recordset_;
  size_t index_;
};

class Fields {
 public:
  int32_t Count() const;
  // Looks a column up by name, without regard to letter case; raises
  // ComError for a name the result does not have.
  Field Item(const char* name) const;

 private:
  friend class Recordset;
  explicit Fields(const Recordset* recordset) : recordset_(recordset) {}
  const Recordset* recordset_;
};

class Recordset {
 public:
  Recordset();
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Runs `source` on the open connection. Keyset, dynamic and static
  // requests get a static cursor; the lock type is kept but nothing is ever
  // written back. A statement without rows leaves the recordset closed.
  void Open(const std::u16string& source, const std::shared_ptr<Connection>& activeConnection, CursorType cursorType,
            LockType lockType, int32_t options);
  void Close();

  ObjectState State() const;
  CursorType GetCursorType() const { return cursorType_; }
  LockType GetLockType() const { return lockType_; }
  bool Eof() const;
  bool Bof() const;
  // Exact for a static cursor; -1 for a forward-only one.
  int32_t RecordCount() const;
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  Fields GetFields() const;
  // The current record's cell of the column at `index` (Field::Index),
  // without a Field in between: for a reader that takes the same columns row
  // after row. Null after the last record; raises ComError when the
  // recordset is closed, the index out of range or there is no current
  // record otherwise.
  const Cell* CellAt(size_t index) const;
  // Forward-only: moves the records from the current one on into `page`,
  // after the rows it holds, at most `most` of them, and returns how many;
  // the recordset then stands on the record after the last one taken (or
  // at its end). Rows after the first are read straight into the page. A
  // driver error is raised once the rows read before it are in the page,
  // and leaves the recordset at its end. Raises ComError on a static cursor.
  size_t TakeRows(RowPage* page, size_t most);

 private:
  friend class Command;
  friend class Field;
  friend class Fields;

  // Takes over a statement that has just been executed.
  void Attach(std::unique_ptr<OdbcStatement> statement, CursorType cursorType, LockType lockType);
  void RequireOpen() const;
  const Cell& CurrentCell(size_t index) const;
  // CurrentCell once the recordset is known to be open.
  const Cell& OpenCell(size_t index) const;
  // The index of column `name`; raises ComError when there is none.
  size_t IndexOf(const char* name) const;
  bool Streaming() const { return cursorType_ == kCursorForwardOnly; }
  bool Empty() const {
    return Streaming() ? rows_.empty() : store_.Size() == 0;
  }
  void FetchNextStreamed();
  // Forward-only: the statement is done with and the recordset at its end.
  void EndStream();
  // Static: the current record's fields are unpacked as they are asked for.
  void Moved();

  bool open_ = false;
  CursorType cursorType_ = kCursorForwardOnly;
  LockType lockType_ = kLockReadOnly;
  std::vector<ColumnInfo> columns_;
  // Forward-only: the current row alone, and the buffers of the one before.
  std::vector<Row> rows_;
  Row spare_;
  // Static: every row, and the fields of the current one unpacked so far.
  RowStore store_;
  mutable Row current_;
  mutable std::vector<uint8_t> unpacked_;
  // Static: index into store_, -1 before the first, its size after the last.
  int64_t position_ = 0;
  bool bof_ = false;
  bool eof_ = false;
  std::unique_ptr<OdbcStatement> statement_;
};

}  // namespace os::ado
