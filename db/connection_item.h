// The support library's handle on one database connection: SQL text in, a
// result set or true/false out. Failures are kept as the last error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/db_result_set.h"
#include "db/sql_parameter.h"
#include "port/printf_format.h"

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
  virtual std::unique_ptr<DBResultSet> ExecuteSQL(const char* sql) = 0;
  virtual std::unique_ptr<DBResultSet> ExecuteSQLFwdCurOnly(const char* sql) = 0;
  virtual bool ExecuteUpdateSQL(const char* sql, const std::vector<SqlParameter>& parameters) = 0;
  virtual bool ExecuteUpdateSQL(const char* sql) = 0;
  virtual bool ExecuteStoredProcedure(const StoredProcedure& procedure) = 0;
  // Seconds; -1 leaves the driver's default, 0 means no limit.
  virtual void SetCommandTimeout(int32_t seconds) = 0;
  virtual int32_t GetCommandTimeout() = 0;
  virtual bool BeginTrans() = 0;
  virtual bool CommitTrans() = 0;
  virtual bool RollbackTrans() = 0;
  // The product name of the database behind the open connection, or empty
  // (with the last error set) when it cannot be told.
  virtual std::string GetDbmsName() = 0;

  // Replaces the last error; the text is cut after 1024 characters. The
  // driver's SQLSTATE and native error number go with it where the failure
  // came from the driver (otherwise empty and 0).
  void SetError(const char* text, int32_t code);
  void SetError(const char* text, int32_t code, const std::string& sqlState, int32_t nativeError);
  // The same with the driver's message, to put back an error kept aside.
  void SetError(const char* text, int32_t code, const std::string& sqlState, int32_t nativeError,
                const std::string& driverMessage);
  const char* GetLastErrorText() const { return errorText_.c_str(); }
  int32_t GetLastErrorCode() const { return errorCode_; }
  const char* GetLastSqlState() const { return sqlState_.c_str(); }
  int32_t GetLastNativeError() const { return nativeError_; }
  // The driver's own message of the last error (its diagnostics, one per
  // line), or empty when the failure did not come from the driver.
  const char* GetLastDriverMessage() const { return driverMessage_.c_str(); }

 protected:
  // Formats a message into the 1024-character room and sets it as the error.
  void SetErrorF(int32_t code, const char* format, ...) QUORLEN_PRINTF_FORMAT(3, 4);
  // Adds the driver's diagnostic to the error just set.
  void SetDriverDiagnostic(const std::string& sqlState, int32_t nativeError, const std::string& message);

 private:
  std::string errorText_;
  int32_t errorCode_ = 0;
  std::string sqlState_;
  int32_t nativeError_ = 0;
  std::string driverMessage_;
};
