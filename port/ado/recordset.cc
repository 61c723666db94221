#include "port/ado/recordset.h"

#include <limits>
#include <utility>

#include "port/ado/com_error.h"
#include "port/ado/connection.h"
#include "port/ado/odbc_handles.h"
#include "port/ado/row_page.h"
#include "port/ascii.h"

namespace os::ado {

namespace {

[[noreturn]] void NoCurrentRecord() {
  throw ComError(kNoCurrentRecord,
                 u"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires "
                 "a current record.");
}

// A move or a read that a forward-only result cannot make.
[[noreturn]] void NotCapable() {
  throw ComError(kFeatureNotAvailable, u"Object or provider is not capable of performing requested operation.");
}

}  // namespace

const std::string& Field::Name() const { return recordset_->columns_[index_].name; }

int32_t Field::ActualSize() const { return recordset_->CurrentCell(index_).actualSize; }

const Variant& Field::Value() const { return recordset_->CurrentCell(index_).value; }

int32_t Fields::Count() const {
  recordset_->RequireOpen();
  return static_cast<int32_t>(recordset_->columns_.size());
}

Field Fields::Item(const char* name) const {
  recordset_->RequireOpen();
  return Field(recordset_, recordset_->IndexOf(name));
}

size_t Recordset::IndexOf(const char* name) const {
  if (name != nullptr) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (AsciiEqualNoCase(columns_[i].name, name)) return i;
    }
  }
  RaiseItemNotFound();
}

Recordset::Recordset() = default;

Recordset::~Recordset() { Close(); }

void Recordset::Open(const std::u16string& source, const std::shared_ptr<Connection>& activeConnection,
                     CursorType cursorType, LockType lockType, int32_t /*options*/) {
  if (open_) throw ComError(kObjectOpen, u"Operation is not allowed when the object is open.");
  if (!activeConnection) {
    throw ComError(kInvalidConnection,
                   u"The connection cannot be used to perform this operation. It is either closed or invalid in "
                   "this context.");
  }
  auto statement = std::make_unique<OdbcStatement>(activeConnection->Odbc());
  ExecuteOnStatement(*statement, source, activeConnection->GetCommandTimeout(), {});
  Attach(std::move(statement), cursorType, lockType);
}

void Recordset::Attach(std::unique_ptr<OdbcStatement> statement, CursorType cursorType, LockType lockType) {
  columns_ = DescribeResult(*statement);
  if (columns_.empty()) return;  // nothing to read: stays closed
  cursorType_ = cursorType == kCursorForwardOnly || cursorType == kCursorUnspecified ? kCursorForwardOnly : kCursorStatic;
  lockType_ = lockType == kLockUnspecified ? kLockReadOnly : lockType;
  rows_.clear();
  store_.Clear();
  if (Streaming()) {
    statement_ = std::move(statement);
    Row row;
    // The first fetch runs here so that errors the driver defers to it
    // belong to the open, as with any other failed statement.
    if (FetchRow(*statement_, columns_, &row)) {
      rows_.push_back(std::move(row));
    } else {
      statement_.reset();
    }
    bof_ = eof_ = rows_.empty();
  } else {
    // A static cursor is held here, read in full as the server streams it:
    // one round trip, where a cursor kept on the server costs one per row
    // fetched and one more to open and to close it; the price is that every
    // row is held, so large results are read forward-only. One row's
    // buffers carry every fetch; the store keeps packed copies.
    Row row;
    while (FetchRow(*statement, columns_, &row)) store_.Append(row);
    statement.reset();
    position_ = 0;
    bof_ = eof_ = store_.Size() == 0;
    current_.assign(columns_.size(), Cell());
    Moved();
  }
  open_ = true;
}

void Recordset::Close() {
  open_ = false;
  statement_.reset();
  rows_.clear();
  store_.Clear();
  current_.clear();
  unpacked_.clear();
  spare_.clear();
  columns_.clear();
  position_ = 0;
  bof_ = eof_ = false;
}

ObjectState Recordset::State() const {
  // A stream whose statement the connection's close has freed is closed too.
  bool orphaned = statement_ && statement_->handle() == SQL_NULL_HSTMT;
  return open_ && !orphaned ? kStateOpen : kStateClosed;
}

void Recordset::RequireOpen() const {
  if (State() != kStateOpen) throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
}

bool Recordset::Eof() const {
  RequireOpen();
  return eof_;
}

bool Recordset::Bof() const {
  RequireOpen();
  return bof_;
}

int32_t Recordset::RecordCount() const {
  RequireOpen();
  if (Streaming()) return -1;
  if (store_.Size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(store_.Size());
}

const Cell& Recordset::CurrentCell(size_t index) const {
  RequireOpen();
  return OpenCell(index);
}

const Cell* Recordset::CellAt(size_t index) const {
  RequireOpen();
  if (eof_) return nullptr;
  if (index >= columns_.size()) RaiseItemNotFound();
  return &OpenCell(index);
}

const Cell& Recordset::OpenCell(size_t index) const {
  if (bof_ || eof_) NoCurrentRecord();
  if (Streaming()) return rows_.front()[index];
  if (!unpacked_[index]) {
    store_.ReadCell(static_cast<size_t>(position_), index, &current_[index]);
    unpacked_[index] = 1;
  }
  return current_[index];
}

void Recordset::Moved() { unpacked_.assign(columns_.size(), 0); }

void Recordset::FetchNextStreamed() {
  // Fetched beside the current row, which stays whole if the fetch fails;
  // the swap hands the old row's buffers to the next fetch.
  if (statement_ && FetchRow(*statement_, columns_, &spare_)) {
    rows_.front().swap(spare_);
    return;
  }
  EndStream();
}

void Recordset::EndStream() {
  statement_.reset();
  rows_.clear();
  eof_ = true;
}

size_t Recordset::TakeRows(RowPage* page, size_t most) {
  RequireOpen();
  if (!Streaming()) {
    NotCapable();
  }
  if (eof_ || most == 0) return 0;
  // The current row was read into this object when it was reached; the
  // ones after it go to the page directly, and the one after the last
  // taken is read here again, so that the recordset stands on a record.
  page->AppendRow(rows_.front());
  size_t taken = 1;
  try {
    while (taken < most) {
      if (!FetchRowInto(*statement_, columns_, page)) {
        EndStream();
        return taken;
      }
      ++taken;
    }
    FetchNextStreamed();
  } catch (...) {
    EndStream();
    throw;
  }
  return taken;
}

void Recordset::MoveFirst() {
  RequireOpen();
  if (Empty()) NoCurrentRecord();
  if (Streaming()) {
    // Going back would mean running the statement again.
    NotCapable();
  }
  position_ = 0;
  bof_ = eof_ = false;
  Moved();
}

void Recordset::MoveLast() {
  RequireOpen();
  if (Empty()) NoCurrentRecord();
  if (Streaming()) {
    while (statement_ && FetchRow(*statement_, columns_, &spare_)) rows_.front().swap(spare_);
    statement_.reset();
    return;
  }
  position_ = static_cast<int64_t>(store_.Size()) - 1;
  bof_ = eof_ = false;
  Moved();
}

void Recordset::MoveNext() {
  RequireOpen();
  if (eof_) NoCurrentRecord();
  if (Streaming()) {
    FetchNextStreamed();
    return;
  }
  ++position_;
  bof_ = false;
  eof_ = position_ >= static_cast<int64_t>(store_.Size());
  Moved();
}

void Recordset::MovePrevious() {
  RequireOpen();
  if (Streaming()) {
    NotCapable();
  }
  if (bof_) NoCurrentRecord();
  --position_;
  eof_ = false;
  bof_ = position_ < 0;
  Moved();
}

Fields Recordset::GetFields() const {
  RequireOpen();
  return Fields(this);
}

}  // namespace os::ado
