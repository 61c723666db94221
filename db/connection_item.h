// The support library's handle on one database connection: SQL text in, a
// result set or true/false out. Failures are kept as the last error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_parameter.h"

class DBResultSet;

class ConnectionItem {
 public:
  ConnectionItem() = default;
  ConnectionItem(const ConnectionItem&) = delete;
  ConnectionItem& operator=(const ConnectionItem&) = delete;

  virtual bool ValidateConnection() = 0;
  virtual ~ConnectionItem() = default;
  virtual bool ConnectToDB(const char* connectionString) = 0;
  virtual bool DisconnectFromDB() = 0;
  // Result sets belong to the caller; none on failure.
  virtual DBResultSet* ExecuteSQL(const char* sql) = 0;
  virtual DBResultSet* ExecuteSQLFwdCurOnly(const char* sql) = 0;
  virtual bool ExecuteUpdateSQL(const char* sql, const std::vector<SqlParameter>& parameters) = 0;
  virtual bool ExecuteUpdateSQL(const char* sql) = 0;
  virtual bool ExecuteStoredProcedure(const StoredProcedure& procedure) = 0;
  // Seconds; -1 leaves the driver's default, 0 means no limit.
  virtual void SetCommandTimeout(int32_t seconds) = 0;
  virtual int32_t GetCommandTimeout() = 0;
  virtual bool BeginTrans() = 0;
  virtual bool CommitTrans() = 0;
  virtual bool RollbackTrans() = 0;

  // Replaces the last error; the text is cut after 1024 characters.
  void SetError(const char* text, int32_t code);
  const char* GetLastErrorText() const { return errorText_.c_str(); }
  int32_t GetLastErrorCode() const { return errorCode_; }

 protected:
  // Formats a message into the 1024-character room and sets it as the error.
  void SetErrorF(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  std::string errorText_;
  int32_t errorCode_ = 0;
};
