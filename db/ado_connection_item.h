// The connection item over the data-access layer of port/ado (Connection,
// Command and Recordset over ODBC). Used on the thread that owns it.
#pragma once

#include <cstdint>
#include <memory>

#include "db/connection_item.h"

namespace os::ado {
class Command;
class ComError;
class Connection;
}  // namespace os::ado

class ADOConnectionItem : public ConnectionItem {
 public:
  ADOConnectionItem();
  ~ADOConnectionItem() override;

  bool ValidateConnection() override;
  bool ConnectToDB(const char* connectionString) override;
  bool DisconnectFromDB() override;
  std::unique_ptr<DBResultSet> ExecuteSQL(const char* sql) override;
  std::unique_ptr<DBResultSet> ExecuteSQLFwdCurOnly(const char* sql) override;
  bool ExecuteUpdateSQL(const char* sql, const std::vector<SqlParameter>& parameters) override;
  bool ExecuteUpdateSQL(const char* sql) override;
  bool ExecuteStoredProcedure(const StoredProcedure& procedure) override;
  void SetCommandTimeout(int32_t seconds) override { commandTimeout_ = seconds; }
  int32_t GetCommandTimeout() override { return commandTimeout_; }
  bool BeginTrans() override;
  bool CommitTrans() override;
  bool RollbackTrans() override;
  std::string GetDbmsName() override;

  // Seconds a connect may take before it fails (0: no limit); applied at the
  // next ConnectToDB.
  void SetConnectionTimeout(int32_t seconds) { connectionTimeout_ = seconds; }

 private:
  // The guard every operation runs in: `body` gives the result; a ComError
  // from it is described by `onComError` (which sets the operation's own
  // message) and its driver diagnostic is kept; any other exception leaves
  // "Exception caught for <name>". Both give `failed`.
  template <typename Result, typename Body, typename OnComError>
  Result Guarded(const char* name, Result failed, Body body, OnComError onComError);
  // Creates a data-access object; on failure sets the creation message of
  // operation `name` and returns false.
  template <typename T>
  bool Create(const char* name, std::shared_ptr<T>* out);

  bool DisconnectImpl();
  bool RunUpdate(const char* name, const char* sql, const std::vector<SqlParameter>* parameters,
                 bool storedProcedure);
  bool RunTransactionStep(const char* name, void (os::ado::Connection::*step)(), const char* failure);

  std::shared_ptr<os::ado::Command> command_;
  std::shared_ptr<os::ado::Connection> connection_;
  int32_t commandTimeout_ = -1;
  int32_t connectionTimeout_;
};
