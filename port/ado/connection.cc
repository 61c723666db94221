#include "port/ado/connection.h"

#include <string.h>

#include <utility>

#include "port/ado/com_error.h"
#include "port/ado/connection_string.h"
#include "port/ado/odbc_handles.h"
#include "port/code_page.h"

namespace {

[[noreturn]] void ObjectClosed() {
  throw ComError(adErrObjectClosed, "Operation is not allowed when the object is closed.");
}

void Wipe(std::string& text) {
  explicit_bzero(&text[0], text.size());
  text.clear();
}

void Wipe(std::u16string& text) {
  explicit_bzero(&text[0], text.size() * sizeof(char16_t));
  text.clear();
}

}  // namespace

Connection::Connection() : env_(std::make_shared<OdbcEnvironment>()) {}

Connection::~Connection() {
  try {
    Close();
  } catch (const ComError&) {
    // Released anyway by the handle owners below.
  }
}

void Connection::Open(const std::string& connectionString, const std::string& userId, const std::string& password,
                      int32_t /*options*/) {
  if (State() == adStateOpen) throw ComError(adErrObjectOpen, "Operation is not allowed when the object is open.");
  std::string text = connectionString;
  if (!userId.empty()) text += ";UID=" + QuoteConnectionValue(userId);
  if (!password.empty()) text += ";PWD=" + QuoteConnectionValue(password);
  std::u16string wide = os::AnsiToUtf16(text);
  Wipe(text);
  auto odbc = std::make_shared<OdbcConnection>(env_);
  try {
    odbc->Connect(wide, connectionTimeout_);
  } catch (...) {
    Wipe(wide);
    throw;
  }
  Wipe(wide);
  odbc_ = std::move(odbc);
  inTransaction_ = false;
}

void Connection::Close() {
  if (!odbc_) return;
  std::shared_ptr<OdbcConnection> odbc = std::move(odbc_);
  odbc->Disconnect();
}

ObjectState Connection::State() const { return odbc_ && odbc_->connected() ? adStateOpen : adStateClosed; }

std::shared_ptr<OdbcConnection> Connection::Odbc() const {
  if (State() != adStateOpen) ObjectClosed();
  return odbc_;
}

void Connection::BeginTrans() {
  Odbc()->SetAutoCommit(false);
  inTransaction_ = true;
}

void Connection::CommitTrans() {
  if (!inTransaction_) throw ComError(E_FAIL, "No transaction is active.");
  std::shared_ptr<OdbcConnection> odbc = Odbc();
  odbc->EndTransaction(true);
  inTransaction_ = false;
  odbc->SetAutoCommit(true);
}

void Connection::RollbackTrans() {
  if (!inTransaction_) throw ComError(E_FAIL, "No transaction is active.");
  std::shared_ptr<OdbcConnection> odbc = Odbc();
  odbc->EndTransaction(false);
  inTransaction_ = false;
  odbc->SetAutoCommit(true);
}
