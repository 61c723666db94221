// The connection item over the data-access stand-in (Connection, Command and
// Recordset over ODBC).
#pragma once

#include <cstdint>
#include <memory>

#include "db/connection_item.h"

class Command;
class Connection;

class ADOConnectionItem : public ConnectionItem {
 public:
  ADOConnectionItem();
  ~ADOConnectionItem() override;

  bool ValidateConnection() override;
  bool ConnectToDB(const char* connectionString) override;
  bool DisconnectFromDB() override;
  DBResultSet* ExecuteSQL(const char* sql) override;
  DBResultSet* ExecuteSQLFwdCurOnly(const char* sql) override;
  bool ExecuteUpdateSQL(const char* sql, const std::vector<SqlParameter>& parameters) override;
  bool ExecuteUpdateSQL(const char* sql) override;
  bool ExecuteStoredProcedure(const StoredProcedure& procedure) override;
  void SetCommandTimeout(int32_t seconds) override { commandTimeout_ = seconds; }
  int32_t GetCommandTimeout() override { return commandTimeout_; }
  bool BeginTrans() override;
  bool CommitTrans() override;
  bool RollbackTrans() override;

  // Seconds a connect may take before it fails (0: no limit); applied at the
  // next ConnectToDB.
  void SetConnectionTimeout(int32_t seconds) { connectionTimeout_ = seconds; }

 private:
  bool DisconnectImpl();
  bool RunUpdate(const char* name, const char* sql, const std::vector<SqlParameter>* parameters,
                 bool storedProcedure);

  std::shared_ptr<Command> command_;
  std::shared_ptr<Connection> connection_;
  int32_t commandTimeout_ = -1;
  int32_t connectionTimeout_;
};
