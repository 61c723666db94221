#include "port/ado/connection.h"

#include <utility>

#include "port/ado/com_error.h"
#include "port/ado/connection_string.h"
#include "port/ado/odbc_handles.h"
#include "port/secure_memory.h"

namespace os::ado {

namespace {

[[noreturn]] void ObjectClosed() {
  throw ComError(kObjectClosed, u"Operation is not allowed when the object is closed.");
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

void Connection::Open(const std::u16string& connectionString, const std::u16string& userId,
                      const std::u16string& password, int32_t /*options*/) {
  if (State() == kStateOpen) throw ComError(kObjectOpen, u"Operation is not allowed when the object is open.");
  os::WideSecret user(userId.empty() ? std::u16string() : QuoteConnectionValue(userId));
  os::WideSecret pass(password.empty() ? std::u16string() : QuoteConnectionValue(password));
  std::u16string joined;
  // All the room at once: no reallocation leaves a partial copy behind.
  joined.reserve(connectionString.size() + user.size() + pass.size() + 10);
  joined += connectionString;
  if (!user.empty()) joined.append(u";UID=").append(user.Get());
  if (!pass.empty()) joined.append(u";PWD=").append(pass.Get());
  os::WideSecret text(std::move(joined));
  auto odbc = std::make_shared<OdbcConnection>(env_);
  odbc->Connect(text.Get(), connectionTimeout_);
  odbc_ = std::move(odbc);
  inTransaction_ = false;
}

void Connection::Close() {
  if (!odbc_) return;
  std::shared_ptr<OdbcConnection> odbc = std::move(odbc_);
  odbc->Disconnect();
}

ObjectState Connection::State() const { return odbc_ && odbc_->connected() ? kStateOpen : kStateClosed; }

std::shared_ptr<OdbcConnection> Connection::Odbc() const {
  if (State() != kStateOpen) ObjectClosed();
  return odbc_;
}

void Connection::BeginTrans() {
  Odbc()->SetAutoCommit(false);
  inTransaction_ = true;
}

void Connection::CommitTrans() { EndTrans(true); }

void Connection::RollbackTrans() { EndTrans(false); }

void Connection::EndTrans(bool commit) {
  if (!inTransaction_) throw ComError(kFail, u"No transaction is active.");
  std::shared_ptr<OdbcConnection> odbc = Odbc();
  inTransaction_ = false;
  try {
    odbc->EndTransaction(commit);
  } catch (const ComError&) {
    // A failed end must not leave later statements in manual-commit mode,
    // where nothing they change would last: roll back what is left and go
    // back to autocommit, then report the failure.
    try {
      if (commit) odbc->EndTransaction(false);
      odbc->SetAutoCommit(true);
    } catch (const ComError&) {
      // The first failure is the one to report.
    }
    throw;
  }
  odbc->SetAutoCommit(true);
}

}  // namespace os::ado

namespace os::ado {

std::u16string Connection::DbmsName() const { return Odbc()->DbmsName(); }

}  // namespace os::ado
