/*
 * Allocates, uses and frees the ODBC environment, connection and statement handles. A statement
 * enters itself in its connection's set when it gets a handle and leaves the set when it is freed,
 * so Disconnect can free those still open while their owner objects live on with a null handle.
 * Connect sets the connected flag only after success, and the calls that need an open connection
 * throw while it is clear.
 */
#include "port/ado/odbc_handles.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/ado/odbc_call.h"
#include "port/ado/statement_cancel.h"
#include "port/secure_memory.h"

namespace os::ado {

OdbcEnvironment::OdbcEnvironment() {
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, SQL_NULL_HANDLE,
            OdbcPhase::kConnect);
  // A constructor that throws gets no destructor call, so the handle must be freed here.
  try {
    CheckOdbc(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env_, OdbcPhase::kConnect);
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw;
  }
}

OdbcEnvironment::~OdbcEnvironment() { SQLFreeHandle(SQL_HANDLE_ENV, env_); }

OdbcConnection::OdbcConnection(std::shared_ptr<OdbcEnvironment> env) : env_(std::move(env)) {
  // A failed allocation leaves its diagnostics on the parent handle, hence the environment in the
  // check.
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_DBC, env_->handle(), &dbc_), SQL_HANDLE_ENV, env_->handle(),
            OdbcPhase::kConnect);
}

OdbcConnection::~OdbcConnection() {
  try {
    Disconnect();
  } catch (const ComError&) {
    // Nothing is left to report to during clean-up; the handle goes anyway.
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

void OdbcConnection::Connect(const std::u16string& text, int32_t loginTimeoutSeconds) {
  if (connected_) throw ComError(kObjectOpen, u"Operation is not allowed when the object is open.");
  CheckOdbc(SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                               reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeoutSeconds)), 0),
            SQL_HANDLE_DBC, dbc_, OdbcPhase::kConnect);
  // The driver gets its own copy; ours is wiped whatever the outcome.
  std::vector<SQLWCHAR> buffer(text.begin(), text.end());
  // SQL_NTS below makes the driver look for this terminator.
  buffer.push_back(0);
  SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, buffer.data(), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT);
  // Wiped before the result is checked, because the check may throw.
  os::WipeMemory(buffer.data(), buffer.size() * sizeof(SQLWCHAR));
  CheckOdbc(rc, SQL_HANDLE_DBC, dbc_, OdbcPhase::kConnect);
  connected_ = true;
}

void OdbcConnection::Disconnect() {
  // The driver manager frees statements on disconnect by itself; freeing them
  // first keeps their owners from touching handles that no longer exist.
  while (!statements_.empty()) (*statements_.begin())->Free();
  if (!connected_) return;
  // Cleared first: if the disconnect fails and throws, a second call, such as the destructor's,
  // returns at once instead of trying again.
  connected_ = false;
  SQLRETURN rc = SQLDisconnect(dbc_);
  if (rc == SQL_ERROR) {
    // An open transaction refuses the disconnect: roll it back and retry.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    rc = SQLDisconnect(dbc_);
  }
  CheckOdbc(rc, SQL_HANDLE_DBC, dbc_, OdbcPhase::kStatement);
}

void OdbcConnection::SetAutoCommit(bool on) {
  if (!connected_) throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
  SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  CheckOdbc(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
            SQL_HANDLE_DBC, dbc_, OdbcPhase::kStatement);
}

std::u16string OdbcConnection::DbmsName() {
  if (!connected_) throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
  SQLWCHAR name[128] = {};
  SQLSMALLINT length = 0;
  // SQLGetInfoW takes the size of the buffer in bytes, not in characters.
  CheckOdbc(SQLGetInfoW(dbc_, SQL_DBMS_NAME, name, sizeof(name), &length), SQL_HANDLE_DBC, dbc_,
            OdbcPhase::kStatement);
  return std::u16string(reinterpret_cast<const char16_t*>(name));
}

void OdbcConnection::EndTransaction(bool commit) {
  if (!connected_) throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
  CheckOdbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_,
            OdbcPhase::kStatement);
}

OdbcStatement::OdbcStatement(std::shared_ptr<OdbcConnection> connection) : connection_(std::move(connection)) {
  if (!connection_ || !connection_->connected()) {
    throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
  }
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, connection_->handle(), &stmt_), SQL_HANDLE_DBC,
            connection_->handle(), OdbcPhase::kStatement);
  // Entered only once a handle exists, so a statement whose allocation threw is never in the set.
  connection_->statements_.insert(this);
  StatementOpened(stmt_);
}

OdbcStatement::~OdbcStatement() { Free(); }

void OdbcStatement::Free() {
  // Makes a second call harmless: when a disconnect has already freed the handle, the owner's
  // destructor still comes through here.
  if (stmt_ == SQL_NULL_HSTMT) return;
  // Told before the free, while the handle is still valid; afterwards the driver manager may give
  // the same value to a new statement.
  StatementClosing(stmt_);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  stmt_ = SQL_NULL_HSTMT;
  // The loop in Disconnect relies on this: it frees the first entry again and again until the set
  // is empty.
  connection_->statements_.erase(this);
}

}  // namespace os::ado
