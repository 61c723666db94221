/*
 * Runs connects, queries, updates and transaction steps on one ADO-style connection and turns
 * exceptions into a false, null or empty result with a stored error text. Each operation passes
 * its work to Guarded as a lambda, along with a second lambda that words its message for a
 * ComError. ConnectToDB creates and opens the shared connection_, which the later operations use;
 * queries and updates each build their own Recordset or Command on it. A commandTimeout_ of 0 or
 * more is applied just before the work, so a change takes effect at the next operation.
 */
#include "db/ado_connection_item.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "db/ado_result_set.h"
#include "platform/text_conversion.h"
#include "port/ado/com_error.h"
#include "port/ado/command.h"
#include "port/ado/connection.h"
#include "port/ado/recordset.h"
#include "port/secure_memory.h"

using os::ado::ComError;
using os::ado::Command;
using os::ado::Connection;
using os::ado::ErrorCode;
using os::ado::Recordset;
using os::ado::Variant;

namespace {

// These prefix the error texts. The shared helpers take one as an argument, so a message names the
// operation the caller used and not the helper.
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
constexpr char kGetDbmsName[] = "ADOConnectionItem::GetDbmsName()";

// Validation needs this table to exist and be readable: on a database without it, an open
// connection still fails ValidateConnection.
constexpr char16_t kValidationQuery[] = u" select serverconfig.id from serverconfig";

// The %X conversions take an unsigned int, so a negative code prints as its bit pattern: -1
// becomes FFFFFFFF.
unsigned Hex(ErrorCode code) { return static_cast<unsigned>(code); }

// Reads just the member that `kind` selects. kNull leaves the switch and reaches the final return,
// as would a value outside the enumeration.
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

// The SQL text as the driver takes it: the caller's narrow text is in the
// system's ANSI code page.
std::u16string SqlText(const char* sql) {
  // Thrown rather than returned, so that a null statement takes the same path as a driver error:
  // Guarded calls the operation's handler, which prints the SQL as an empty string.
  if (sql == nullptr) throw ComError(os::ado::kInvalidArgument, std::u16string());
  return AnsiToWide(sql);
}

}  // namespace

template <typename Result, typename Body, typename OnComError>
Result ADOConnectionItem::Guarded(const char* name, Result failed, Body body, OnComError onComError) {
  try {
    // A body may also report failure by returning it, as after a failed Create. The handlers below
    // are then skipped and the message already set stays.
    return body();
  } catch (const ComError& error) {
    onComError(error);
    SetDriverDiagnostic(error.SqlState(), error.NativeError(), WideToAnsi(error.Description()));
    return failed;
  } catch (...) {
    // Reached by whatever is not a ComError, such as std::bad_alloc from a string conversion. The
    // code is 0 and no driver diagnostic is set here.
    SetErrorF(0, "Exception caught for %s", name);
    return failed;
  }
}

template <typename T>
bool ADOConnectionItem::Create(const char* name, std::shared_ptr<T>* out) {
  // Reported the way an object factory reports it: a code, and the object
  // only on success.
  ErrorCode code = os::ado::kOk;
  // Copied out of the exception, which is gone once its handler ends, while the reporting comes
  // after the try block.
  std::string sqlState;
  int32_t nativeError = 0;
  std::u16string message;
  try {
    *out = std::make_shared<T>();
  } catch (const ComError& error) {
    code = error.Error();
    sqlState = error.SqlState();
    nativeError = error.NativeError();
    message = error.Description();
  } catch (const std::bad_alloc&) {
    // Out of memory has a code but no driver diagnostic, so the three values above stay empty or
    // 0. Other exception types pass through to the catch-all in Guarded, inside which Create is
    // called.
    code = os::ado::kOutOfMemory;
  }
  if (code == os::ado::kOk) return true;
  SetErrorF(code, "%s: Create command failed - 0x%08lx.", name, static_cast<unsigned long>(Hex(code)));
  SetDriverDiagnostic(sqlState, nativeError, WideToAnsi(message));
  return false;
}

ADOConnectionItem::ADOConnectionItem() : connectionTimeout_(os::ado::kDefaultConnectionTimeout) {}

// Calls the non-virtual DisconnectImpl, so the close does not depend on virtual dispatch during
// destruction. A ComError from the close is caught in Guarded and does not leave the destructor.
ADOConnectionItem::~ADOConnectionItem() {
  DisconnectImpl();
  connection_.reset();
  command_.reset();
}

bool ADOConnectionItem::ConnectToDB(const char* connectionString) {
  return Guarded(
      kConnectToDB, false,
      [&] {
        if (connectionString == nullptr) {
          // Checked before the disconnect, so a null string leaves an existing connection open.
          SetErrorF(0, "%s: Invalid connection string.", kConnectToDB);
          return false;
        }
        // The result is ignored: a failed close does not stop the new connect. The Connection and
        // Command objects survive a disconnect and are created just once, then reused by later
        // connects.
        DisconnectFromDB();
        if (!connection_ && !Create(kConnectToDB, &connection_)) return false;
        // A negative value, the initial -1 included, means no timeout was chosen and none is
        // passed on; 0 is passed on.
        if (commandTimeout_ >= 0) connection_->PutCommandTimeout(commandTimeout_);
        if (!command_ && !Create(kConnectToDB, &command_)) return false;
        if (commandTimeout_ >= 0) command_->PutCommandTimeout(commandTimeout_);
        // Has to come before Open, the call this limit applies to.
        connection_->PutConnectionTimeout(connectionTimeout_);
        os::WideSecret text(AnsiToWide(connectionString));
        // The user and password arguments of ADO's Open are left empty, so credentials have to be
        // part of the connection text.
        connection_->Open(text.Get(), std::u16string(), std::u16string(), os::ado::kOptionUnspecified);
        command_->PutRefActiveConnection(connection_);
        return true;
      },
      [&](const ComError& error) {
        const char* ending = "";
        // Two codes get a more exact ending; for others the message stops after "Cannot connect to
        // database".
        if (error.Error() == os::ado::kFail) ending = ": Cannot open database";
        if (error.Error() == os::ado::kLoginFailed) ending = ": Login failed";
        SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot connect to database%s", kConnectToDB,
                  Hex(error.Error()), ending);
      });
}

bool ADOConnectionItem::DisconnectFromDB() { return DisconnectImpl(); }

bool ADOConnectionItem::DisconnectImpl() {
  return Guarded(
      kDisconnectFromDB, false,
      [&] {
        // Without the state check, a second disconnect would call Close on a connection that is
        // not open. Never connected or already closed counts as success.
        if (connection_ && connection_->State() == os::ado::kStateOpen) connection_->Close();
        return true;
      },
      [&](const ComError& error) {
        SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot disconnect from database", kDisconnectFromDB,
                  Hex(error.Error()));
      });
}

// Success means that the query ran without an exception. The rows are not looked at, so an empty
// table passes too.
bool ADOConnectionItem::ValidateConnection() {
  return Guarded(
      kValidateConnection, false,
      [&] {
        std::shared_ptr<Command> command;
        if (!Create(kValidateConnection, &command)) return false;
        command->PutRefActiveConnection(connection_);
        if (commandTimeout_ >= 0) command->PutCommandTimeout(commandTimeout_);
        command->PutCommandText(kValidationQuery);
        command->PutCommandType(os::ado::kCommandText);
        // The rows are read to their end rather than left to the release:
        // a result closed unread is cancelled, and the server's answer to
        // that costs one more round trip.
        command->Execute(nullptr, os::ado::kExecuteNoRecords);
        return true;
      },
      [&](const ComError& error) {
        SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot validate database connection", kValidateConnection,
                  Hex(error.Error()));
      });
}

std::unique_ptr<DBResultSet> ADOConnectionItem::ExecuteSQL(const char* sql) {
  return Guarded(
      kExecuteSQL, std::unique_ptr<DBResultSet>(),
      [&]() -> std::unique_ptr<DBResultSet> {
        std::shared_ptr<Recordset> recordset;
        if (!Create(kExecuteSQL, &recordset)) return nullptr;
        std::u16string text = SqlText(sql);
        // The recordset is opened directly on the connection, with no Command to carry the
        // timeout, so it is set on the connection and stays there for later use.
        if (commandTimeout_ >= 0 && connection_) connection_->PutCommandTimeout(commandTimeout_);
        recordset->Open(text, connection_, os::ado::kCursorStatic, os::ado::kLockOptimistic,
                        os::ado::kCommandText);
        return std::make_unique<ADOResultSet>(std::move(recordset));
      },
      [&](const ComError& error) {
        // A null `sql` is replaced because passing null to %s is undefined.
        SetErrorF(error.Error(), "%s: Could not execute SQL Command \"%s\".", kExecuteSQL, sql != nullptr ? sql : "");
      });
}

// Goes through a Command, whose Execute in ADO gives a forward-only recordset, where ExecuteSQL
// opens a static cursor that can be scrolled.
std::unique_ptr<DBResultSet> ADOConnectionItem::ExecuteSQLFwdCurOnly(const char* sql) {
  return Guarded(
      kExecuteSQLFwdCurOnly, std::unique_ptr<DBResultSet>(),
      [&]() -> std::unique_ptr<DBResultSet> {
        std::shared_ptr<Command> command;
        if (!Create(kExecuteSQLFwdCurOnly, &command)) return nullptr;
        std::u16string text = SqlText(sql);
        command->PutRefActiveConnection(connection_);
        if (commandTimeout_ >= 0) command->PutCommandTimeout(commandTimeout_);
        command->PutCommandText(std::move(text));
        command->PutCommandType(os::ado::kCommandText);
        std::shared_ptr<Recordset> recordset = command->Execute(nullptr, 0);
        // A statement that yields no rows, such as an UPDATE, leaves a closed recordset. The
        // caller gets null as after a failure, but no error is set here.
        if (recordset->State() == os::ado::kStateClosed) return nullptr;
        return std::make_unique<ADOResultSet>(std::move(recordset));
      },
      [&](const ComError& error) {
        SetErrorF(error.Error(), "%s: Could not execute SQL Command \"%s\".", kExecuteSQLFwdCurOnly,
                  sql != nullptr ? sql : "");
      });
}

bool ADOConnectionItem::ExecuteUpdateSQL(const char* sql, const std::vector<SqlParameter>& parameters) {
  return RunUpdate(kExecuteUpdateSQL, sql, &parameters, false);
}

bool ADOConnectionItem::ExecuteUpdateSQL(const char* sql) { return RunUpdate(kExecuteUpdateSQL, sql, nullptr, false); }

bool ADOConnectionItem::ExecuteStoredProcedure(const StoredProcedure& procedure) {
  return RunUpdate(kExecuteStoredProcedure, procedure.name.c_str(), &procedure.parameters, true);
}

// Shared by both ExecuteUpdateSQL forms and ExecuteStoredProcedure; for a procedure, `sql` is its
// name. Null `parameters` and an empty vector both append nothing.
bool ADOConnectionItem::RunUpdate(const char* name, const char* sql, const std::vector<SqlParameter>* parameters,
                                  bool storedProcedure) {
  return Guarded(
      name, false,
      [&] {
        std::shared_ptr<Command> command;
        if (!Create(name, &command)) return false;
        std::u16string text = SqlText(sql);
        command->PutRefActiveConnection(connection_);
        if (commandTimeout_ >= 0) command->PutCommandTimeout(commandTimeout_);
        command->PutCommandText(std::move(text));
        command->PutCommandType(storedProcedure ? os::ado::kCommandStoredProcedure : os::ado::kCommandText);
        if (parameters != nullptr) {
          // Parameters are appended in vector order, so the caller must list them in the order the
          // statement or procedure expects.
          for (const SqlParameter& p : *parameters) command->AppendParameter(ToVariant(p));
        }
        // The affected-row count is not requested (null first argument), so true does not tell
        // whether a row changed.
        command->Execute(nullptr, os::ado::kExecuteNoRecords);
        return true;
      },
      [&](const ComError& error) {
        SetErrorF(error.Error(), "%s: Could not execute SQL Command \"%s\".", name, sql != nullptr ? sql : "");
      });
}

bool ADOConnectionItem::RunTransactionStep(const char* name, void (Connection::*step)(), const char* failure) {
  return Guarded(
      name, false,
      [&] {
        // Before the first connect there is no object to call the step on. Throwing sends this
        // case through the handler below, so it gets the step's own message with the kObjectClosed
        // code.
        if (!connection_) throw ComError(os::ado::kObjectClosed, std::u16string());
        ((*connection_).*step)();
        return true;
      },
      [&](const ComError& error) {
        SetErrorF(error.Error(), "%s: COM Error 0x%0X - %s", name, Hex(error.Error()), failure);
      });
}

bool ADOConnectionItem::BeginTrans() {
  return RunTransactionStep(kBeginTrans, &Connection::BeginTrans, "Cannot begin transaction");
}

bool ADOConnectionItem::CommitTrans() {
  return RunTransactionStep(kCommitTrans, &Connection::CommitTrans, "Cannot commit transaction");
}

bool ADOConnectionItem::RollbackTrans() {
  return RunTransactionStep(kRollbackTrans, &Connection::RollbackTrans, "Cannot roll back transaction");
}

// An empty string is the failure result; the reason is in the error text.
std::string ADOConnectionItem::GetDbmsName() {
  return Guarded(
      kGetDbmsName, std::string(),
      [&] {
        if (!connection_) throw ComError(os::ado::kObjectClosed, std::u16string());
        return WideToAnsi(connection_->DbmsName());
      },
      [&](const ComError& error) {
        SetErrorF(error.Error(), "%s: COM Error 0x%0X - Cannot tell the database product", kGetDbmsName,
                  Hex(error.Error()));
      });
}
