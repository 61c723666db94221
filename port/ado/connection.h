// A database connection of the data-access layer, opened over the ODBC
// driver manager with a complete connection text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/ado/ado_constants.h"

namespace os::ado {

class OdbcConnection;
class OdbcEnvironment;

class Connection {
 public:
  // Raises ComError when the driver manager gives no environment.
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens with the connection text (UTF-16); a non-empty user or password is
  // added as UID and PWD. `options` is accepted for its shape only. Every
  // copy of the text made here is wiped. Raises ComError.
  void Open(const std::u16string& connectionString, const std::u16string& userId, const std::u16string& password,
            int32_t options);
  // Frees the statements still open on the connection, then disconnects.
  void Close();
  ObjectState State() const;

  // Seconds a statement run through the connection may take (0: no limit).
  int32_t GetCommandTimeout() const { return commandTimeout_; }
  void PutCommandTimeout(int32_t seconds) { commandTimeout_ = seconds; }
  // Seconds the connect may take before it gives up (0: no limit).
  int32_t GetConnectionTimeout() const { return connectionTimeout_; }
  void PutConnectionTimeout(int32_t seconds) { connectionTimeout_ = seconds; }

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  // The product name of the database ("SQLite", "PostgreSQL", "Microsoft SQL
  // Server", ...). Raises ComError.
  std::u16string DbmsName() const;

  // The open ODBC connection; raises ComError when the connection is closed.
  std::shared_ptr<OdbcConnection> Odbc() const;

 private:
  // Ends the transaction and always returns to autocommit. Raises ComError.
  void EndTrans(bool commit);

  std::shared_ptr<OdbcEnvironment> env_;
  std::shared_ptr<OdbcConnection> odbc_;
  int32_t commandTimeout_ = kDefaultCommandTimeout;
  int32_t connectionTimeout_ = kDefaultConnectionTimeout;
  bool inTransaction_ = false;
};

}  // namespace os::ado
