/*
 * Runs a command's text on its connection and hands back a recordset. For a stored procedure the
 * text must pass as a bare name and is wrapped in an ODBC call escape; other text goes to the
 * driver as it stands. The executed statement is then either drained here or moved into the
 * recordset that is returned.
 */
#include "port/ado/command.h"

#include <utility>

#include "port/ado/com_error.h"
#include "port/ado/connection.h"
#include "port/ado/odbc_handles.h"
#include "port/ado/odbc_result.h"
#include "port/ado/recordset.h"

namespace os::ado {

namespace {

// A procedure name may only name a procedure: letters, digits, "_", "."
// between parts, and no quotes, blanks or punctuation that could add SQL.
bool IsProcedureName(const std::u16string& name) {
  if (name.empty() || name.front() == u'.' || name.back() == u'.') return false;
  char16_t previous = u'\0';
  for (char16_t c : name) {
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    // A dot passes only after some other character: "dbo.p1" is a name, "a..b" is not.
    if (!word && !(c == '.' && previous != '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

std::shared_ptr<Recordset> Command::Execute(int32_t* recordsAffected, int32_t options) {
  if (!connection_) {
    throw ComError(kInvalidConnection,
                   u"The connection cannot be used to perform this operation. It is either closed or invalid in "
                   "this context.");
  }
  std::u16string sql = text_;
  if (type_ == kCommandStoredProcedure) {
    if (!IsProcedureName(text_)) throw ComError(kErrorsInCommand, u"Invalid procedure name.");
    sql = u"{call " + text_;
    // Two parameters on a procedure p give "{call p(?,?)}", none give "{call p}".
    if (!parameters_.empty()) {
      sql += u"(";
      for (size_t i = 0; i < parameters_.size(); ++i) sql += i == 0 ? u"?" : u",?";
      sql += u")";
    }
    sql += u"}";
  }
  auto statement = std::make_unique<OdbcStatement>(connection_->Odbc());
  ExecuteOnStatement(*statement, sql, timeout_, parameters_);
  if (options != kOptionUnspecified && (options & kExecuteNoRecords) != 0) {
    const int32_t affected = ReadAllResults(*statement);
    if (recordsAffected != nullptr) *recordsAffected = affected;
    // Nothing is attached to this recordset, so the drained statement is freed on return.
    return std::make_shared<Recordset>();
  }
  if (recordsAffected != nullptr) *recordsAffected = AffectedRows(*statement);
  auto recordset = std::make_shared<Recordset>();
  recordset->Attach(std::move(statement), kCursorForwardOnly, kLockReadOnly);
  return recordset;
}

}  // namespace os::ado
