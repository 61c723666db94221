// Owners of the ODBC handles behind the data-access objects. A statement
// keeps its connection alive and a connection its environment, so handles
// are always freed in the order statements, disconnect, connection,
// environment, whichever object goes last (also during exit clean-up).
#pragma once

#include "port/ado/odbc_api.h"

#include <memory>
#include <set>
#include <string>

namespace os::ado {

class OdbcEnvironment {
 public:
  // Raises ComError when the driver manager cannot give an environment.
  OdbcEnvironment();
  ~OdbcEnvironment();
  OdbcEnvironment(const OdbcEnvironment&) = delete;
  OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;

  SQLHENV handle() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
};

class OdbcStatement;

class OdbcConnection {
 public:
  explicit OdbcConnection(std::shared_ptr<OdbcEnvironment> env);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Connects with a complete connection text; the login timeout in seconds
  // (0: none) bounds the connect. Raises ComError.
  void Connect(const std::u16string& connectionText, int32_t loginTimeoutSeconds);
  // Frees every statement still open on the connection, then disconnects.
  void Disconnect();
  bool connected() const { return connected_; }
  SQLHDBC handle() const { return dbc_; }

  // Switches autocommit; ends the open transaction with commit or rollback.
  void SetAutoCommit(bool on);
  void EndTransaction(bool commit);
  // The product name of the database behind the driver. Raises ComError.
  std::u16string DbmsName();

 private:
  friend class OdbcStatement;
  std::shared_ptr<OdbcEnvironment> env_;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::set<OdbcStatement*> statements_;
};

class OdbcStatement {
 public:
  // Raises ComError when the connection is closed or no handle is given.
  explicit OdbcStatement(std::shared_ptr<OdbcConnection> connection);
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  // Null once freed, by this object or by its connection's disconnect.
  SQLHSTMT handle() const { return stmt_; }
  void Free();

 private:
  std::shared_ptr<OdbcConnection> connection_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

}  // namespace os::ado
