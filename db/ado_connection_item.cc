#include "db/ado_connection_item.h"

#include <exception>
#include <new>
#include <utility>

#include "db/ado_result_set.h"
#include "port/ado/com_error.h"
#include "port/ado/command.h"
#include "port/ado/connection.h"
#include "port/ado/recordset.h"

namespace {

constexpr char kConnectToDB[] = "ADOConnectionItem::ConnectToDB()";
constexpr char kDisconnectFromDB[] = "ADOConnectionItem::DisconnectFromDB()";
constexpr char kValidateConnection[] = "ADOConnectionItem::ValidateConnection()";
constexpr char kExecuteSQL[] = "ADOConnectionItem::ExecuteSQL()";
constexpr char kExecuteSQLFwdCurOnly[] = "ADOConnectionItem::ExecuteSQLFwdCurOnly()";
constexpr char kExecuteUpdateSQL[] = "ADOConnectionItem::ExecuteUpdateSQL()";
constexpr char kExecuteStoredProcedure[] = "ADOConnectionItem::ExecuteStoredProcedure()";
constexpr char kBeginTrans[] = "ADOConnectionItem::BeginTrans()";
constexpr char kCommitTrans[] = "ADOConnectionItem::CommitTrans()";
constexpr char kRollbackTrans[] = "ADOConnectionItem::RollbackTrans()";

constexpr char kValidationQuery[] = " select serverconfig.id from serverconfig";

// Creates a data-access object the way an object factory reports it: an
// HRESULT, and the object only on success.
template <typename T>
HRESULT CreateInstance(std::shared_ptr<T>* out) {
  try {
    *out = std::make_shared<T>();
    return S_OK;
  } catch (const ComError& error) {
    return error.Error();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

Variant ToVariant(const SqlParameter& p) {
  switch (p.kind) {
    case SqlParameter::Kind::kInt32:
      return Variant::FromInt32(p.integer);
    case SqlParameter::Kind::kText:
      return Variant::FromText(p.text);
    case SqlParameter::Kind::kBytes:
      return Variant::FromBytes(p.bytes);
    case SqlParameter::Kind::kNull:
      break;
  }
  return Variant::Null();
}

}  // namespace

ADOConnectionItem::ADOConnectionItem() : connectionTimeout_(kDefaultConnectionTimeout) {}

ADOConnectionItem::~ADOConnectionItem() {
  DisconnectImpl();
  connection_.reset();
  command_.reset();
}

bool ADOConnectionItem::ConnectToDB(const char* connectionString) {
  try {
    if (connectionString == nullptr) {
      SetErrorF(0, "%s: Invalid connection string.", kConnectToDB);
      return false;
    }
    DisconnectFromDB();
    if (!connection_) {
      HRESULT hr = CreateInstance(&connection_);
      if (hr != S_OK) {
        SetErrorF(hr, "%s: Create command failed - 0x%08lx.", kConnectToDB, static_cast<unsigned long>(Hex(hr)));
        return false;
      }
    }
    try {
      if (commandTimeout_ >= 0) connection_->PutCommandTimeout(commandTimeout_);
      if (!command_) {
        HRESULT hr = CreateInstance(&command_);
        if (hr != S_OK) {
          SetErrorF(hr, "%s: Create command failed - 0x%08lx.", kConnectToDB, static_cast<unsigned long>(Hex(hr)));
          return false;
        }
      }
      if (commandTimeout_ >= 0) command_->PutCommandTimeout(commandTimeout_);
      connection_->PutConnectionTimeout(connectionTimeout_);
      connection_->Open(connectionString, "", "", adOptionUnspecified);
      command_->PutRefActiveConnection(connection_);
      return true;
    } catch (const ComError& error) {
      const char* ending = "";
      if (error.Error() == E_FAIL) ending = ": Cannot open database";
      if (error.Error() == DB_SEC_E_AUTH_FAILED) ending = ": Login failed";
      SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot connect to database%s", kConnectToDB,
                Hex(error.Error()), ending);
      return false;
    }
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kConnectToDB);
    return false;
  }
}

bool ADOConnectionItem::DisconnectFromDB() { return DisconnectImpl(); }

bool ADOConnectionItem::DisconnectImpl() {
  try {
    if (connection_ && connection_->State() == adStateOpen) connection_->Close();
    return true;
  } catch (const ComError& error) {
    SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot disconnect from database", kDisconnectFromDB,
              Hex(error.Error()));
    return false;
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kDisconnectFromDB);
    return false;
  }
}

bool ADOConnectionItem::ValidateConnection() {
  try {
    std::shared_ptr<Command> command;
    HRESULT hr = CreateInstance(&command);
    if (hr != S_OK) {
      SetErrorF(hr, "%s: Create command failed - 0x%08lx.", kValidateConnection, static_cast<unsigned long>(Hex(hr)));
      return false;
    }
    try {
      command->PutRefActiveConnection(connection_);
      if (commandTimeout_ >= 0) command->PutCommandTimeout(commandTimeout_);
      command->PutCommandText(kValidationQuery);
      command->PutCommandType(adCmdText);
      command->Execute(nullptr, 0);
      return true;
    } catch (const ComError& error) {
      SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot validate database connection", kValidateConnection,
                Hex(error.Error()));
      return false;
    }
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kValidateConnection);
    return false;
  }
}

DBResultSet* ADOConnectionItem::ExecuteSQL(const char* sql) {
  try {
    std::shared_ptr<Recordset> recordset;
    HRESULT hr = CreateInstance(&recordset);
    if (hr != S_OK) {
      SetErrorF(hr, "%s: Create command failed - 0x%08lx.", kExecuteSQL, static_cast<unsigned long>(Hex(hr)));
      return nullptr;
    }
    try {
      if (sql == nullptr) throw ComError(E_INVALIDARG, "");
      if (commandTimeout_ >= 0 && connection_) connection_->PutCommandTimeout(commandTimeout_);
      recordset->Open(sql, connection_, adOpenStatic, adLockOptimistic, adCmdText);
      return new ADOResultSet(std::move(recordset));
    } catch (const ComError& error) {
      SetErrorF(error.Error(), "%s: Could not execute SQL Command \"%s\".", kExecuteSQL, sql != nullptr ? sql : "");
      return nullptr;
    }
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kExecuteSQL);
    return nullptr;
  }
}

DBResultSet* ADOConnectionItem::ExecuteSQLFwdCurOnly(const char* sql) {
  try {
    std::shared_ptr<Command> command;
    HRESULT hr = CreateInstance(&command);
    if (hr != S_OK) {
      SetErrorF(hr, "%s: Create command failed - 0x%08lx.", kExecuteSQLFwdCurOnly,
                static_cast<unsigned long>(Hex(hr)));
      return nullptr;
    }
    try {
      if (sql == nullptr) throw ComError(E_INVALIDARG, "");
      command->PutRefActiveConnection(connection_);
      if (commandTimeout_ >= 0) command->PutCommandTimeout(commandTimeout_);
      command->PutCommandText(sql);
      command->PutCommandType(adCmdText);
      std::shared_ptr<Recordset> recordset = command->Execute(nullptr, 0);
      if (recordset->State() == adStateClosed) return nullptr;
      return new ADOResultSet(std::move(recordset));
    } catch (const ComError& error) {
      SetErrorF(error.Error(), "%s: Could not execute SQL Command \"%s\".", kExecuteSQLFwdCurOnly,
                sql != nullptr ? sql : "");
      return nullptr;
    }
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kExecuteSQLFwdCurOnly);
    return nullptr;
  }
}

bool ADOConnectionItem::ExecuteUpdateSQL(const char* sql, const std::vector<SqlParameter>& parameters) {
  return RunUpdate(kExecuteUpdateSQL, sql, &parameters, false);
}

bool ADOConnectionItem::ExecuteUpdateSQL(const char* sql) { return RunUpdate(kExecuteUpdateSQL, sql, nullptr, false); }

bool ADOConnectionItem::ExecuteStoredProcedure(const StoredProcedure& procedure) {
  return RunUpdate(kExecuteStoredProcedure, procedure.name.c_str(), &procedure.parameters, true);
}

bool ADOConnectionItem::RunUpdate(const char* name, const char* sql, const std::vector<SqlParameter>* parameters,
                                  bool storedProcedure) {
  try {
    std::shared_ptr<Command> command;
    HRESULT hr = CreateInstance(&command);
    if (hr != S_OK) {
      SetErrorF(hr, "%s: Create command failed - 0x%08lx.", name, static_cast<unsigned long>(Hex(hr)));
      return false;
    }
    try {
      if (sql == nullptr) throw ComError(E_INVALIDARG, "");
      command->PutRefActiveConnection(connection_);
      if (commandTimeout_ >= 0) command->PutCommandTimeout(commandTimeout_);
      command->PutCommandText(sql);
      command->PutCommandType(storedProcedure ? adCmdStoredProc : adCmdText);
      if (parameters != nullptr) {
        for (const SqlParameter& p : *parameters) command->AppendParameter(ToVariant(p));
      }
      command->Execute(nullptr, 0);
      return true;
    } catch (const ComError& error) {
      SetErrorF(error.Error(), "%s: Could not execute SQL Command \"%s\".", name, sql != nullptr ? sql : "");
      return false;
    }
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", name);
    return false;
  }
}

bool ADOConnectionItem::BeginTrans() {
  try {
    if (!connection_) throw ComError(adErrObjectClosed, "");
    connection_->BeginTrans();
    return true;
  } catch (const ComError& error) {
    SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot begin transaction", kBeginTrans, Hex(error.Error()));
    return false;
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kBeginTrans);
    return false;
  }
}

bool ADOConnectionItem::CommitTrans() {
  try {
    if (!connection_) throw ComError(adErrObjectClosed, "");
    connection_->CommitTrans();
    return true;
  } catch (const ComError& error) {
    SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot commit transaction", kCommitTrans, Hex(error.Error()));
    return false;
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kCommitTrans);
    return false;
  }
}

bool ADOConnectionItem::RollbackTrans() {
  try {
    if (!connection_) throw ComError(adErrObjectClosed, "");
    connection_->RollbackTrans();
    return true;
  } catch (const ComError& error) {
    SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot roll back transaction", kRollbackTrans,
              Hex(error.Error()));
    return false;
  } catch (...) {
    SetErrorF(0, "Exception caught for %s", kRollbackTrans);
    return false;
  }
}
