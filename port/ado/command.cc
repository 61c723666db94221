#include "port/ado/command.h"

#include <utility>

#include "port/ado/com_error.h"
#include "port/ado/connection.h"
#include "port/ado/odbc_handles.h"
#include "port/ado/odbc_result.h"
#include "port/ado/recordset.h"
#include "port/code_page.h"

namespace {

// A procedure name may only name a procedure: letters, digits, "_", "."
// between parts, and no quotes, blanks or punctuation that could add SQL.
bool IsProcedureName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char previous = '\0';
  for (char c : name) {
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && !(c == '.' && previous != '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

std::shared_ptr<Recordset> Command::Execute(int32_t* recordsAffected, int32_t /*options*/) {
  if (!connection_) {
    throw ComError(adErrInvalidConnection,
                   "The connection cannot be used to perform this operation. It is either closed or invalid in "
                   "this context.");
  }
  std::string sql = text_;
  if (type_ == adCmdStoredProc) {
    if (!IsProcedureName(text_)) throw ComError(DB_E_ERRORSINCOMMAND, "Invalid procedure name.");
    sql = "{call " + text_;
    if (!parameters_.empty()) {
      sql += "(";
      for (size_t i = 0; i < parameters_.size(); ++i) sql += i == 0 ? "?" : ",?";
      sql += ")";
    }
    sql += "}";
  }
  auto statement = std::make_unique<OdbcStatement>(connection_->Odbc());
  ExecuteOnStatement(*statement, os::AnsiToUtf16(sql), timeout_, parameters_);
  if (recordsAffected != nullptr) *recordsAffected = AffectedRows(*statement);
  auto recordset = std::make_shared<Recordset>();
  recordset->Attach(std::move(statement), adOpenForwardOnly, adLockReadOnly);
  return recordset;
}
