#include "app/sync_request.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/driver_diagnostic.h"
#include "app/run_settings.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "log/log_message.h"

namespace {

const char kName[] = "InvokeSyncRequest";

const char kFindPatchRecord[] =
    "SELECT Id,DatabaseName FROM SyncBackupRestore WHERE UserConfigId = %d AND DatabaseName = 'Calendar DB Patch'";
const char kDeletePatchRecord[] =
    "DELETE FROM SyncBackupRestore WHERE DatabaseName = 'Calendar DB Patch' AND UserConfigId = %d";
const char kFindRequest[] =
    "SELECT Id,UserConfigId,DbType FROM SyncRequest WHERE UserConfigId = %d AND DbType = 'Calendar DB Patch'";
const char kInsertRequest[] =
    "INSERT INTO SyncRequest (UserConfigID, SyncDataSourceId, CmdID, Operation, DbType, GUID, UID, Locked, Flag) "
    "VALUES (%d, 11109, -1, 6, 'Calendar DB Patch', -1, -1, 0, 0)";

// Each statement text holds one "%d" for the user's id: only a number the
// program read itself is ever placed into SQL.
std::string Statement(const char* format, int32_t userId) {
  std::string text(format);
  text.replace(text.find("%d"), 2, std::to_string(userId));
  return text;
}

void LogErrorLine(ConnectionItem& connection) {
  LogMessage(4, "%s: Error: [%s]", kName, connection.GetLastErrorText());
}

// How long a request waits for another run's request of the same user.
constexpr int kLockWaitSeconds = 30;
// The first half of the advisory lock key on PostgreSQL: ours among others.
constexpr int kLockSpace = 0x51524C4E;

enum class Database { kSqlite, kPostgres, kSqlServer, kOther };

Database KindOf(ConnectionItem& connection) {
  const std::string name = connection.GetDbmsName();
  if (name.find("SQLite") != std::string::npos) return Database::kSqlite;
  if (name.find("PostgreSQL") != std::string::npos) return Database::kPostgres;
  if (name.find("SQL Server") != std::string::npos) return Database::kSqlServer;
  return Database::kOther;
}

// SQL Server's numbers for a lock wait that ran out (SET LOCK_TIMEOUT), the
// error our lock batch raises when sp_getapplock was not granted, and a
// transaction chosen as a deadlock victim.
constexpr int32_t kSqlServerLockTimeout = 1222;
constexpr int32_t kSqlServerLockNotGranted = 50000;
constexpr int32_t kSqlServerDeadlockVictim = 1205;

// Whether the last failure was a lock wait that ran out.
bool LockWaitRanOut(ConnectionItem& connection, Database database) {
  const std::string state = connection.GetLastSqlState();
  const int32_t native = connection.GetLastNativeError();
  switch (database) {
    case Database::kSqlite:
      return native == 5 || std::string(connection.GetLastErrorText()).find("locked") != std::string::npos;
    case Database::kPostgres:
      return state == "55P03";
    case Database::kSqlServer:
      return native == kSqlServerLockTimeout || native == kSqlServerLockNotGranted;
    default:
      return false;
  }
}

bool ChosenAsDeadlockVictim(ConnectionItem& connection, Database database) {
  if (database == Database::kPostgres) return std::string(connection.GetLastSqlState()) == "40P01";
  return database == Database::kSqlServer && connection.GetLastNativeError() == kSqlServerDeadlockVictim;
}

// The SQL Server batch that opens a user's transaction and takes its lock.
// It is written out rather than left to the driver's manual-commit mode,
// because drivers implement that mode differently (a real BEGIN
// TRANSACTION, or SET IMPLICIT_TRANSACTIONS ON, under which a procedure
// call opens no transaction and sp_getapplock refuses a transaction owner).
// Any transaction still open is one our reads opened under implicit
// transactions, and is rolled back. Every wait is bounded: the lock's own
// time-out, and LOCK_TIMEOUT for the statements that follow.
std::string SqlServerBeginBatch(int32_t userId, int lockWaitSeconds) {
  const std::string wait = std::to_string(lockWaitSeconds * 1000);
  return "SET IMPLICIT_TRANSACTIONS OFF; IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET LOCK_TIMEOUT " + wait +
         "; BEGIN TRANSACTION; DECLARE @granted int; EXEC @granted = sp_getapplock @Resource = 'Quorlen sync "
         "request " +
         std::to_string(userId) + "', @LockMode = 'Exclusive', @LockOwner = 'Transaction', @LockTimeout = " + wait +
         "; IF @granted < 0 BEGIN ROLLBACK TRANSACTION; RAISERROR('lock wait ran out', 16, 1) END";
}

// Leaves the connection as the survey expects it, whatever happened: no
// transaction open, and statements that wait for locks as long as needed.
constexpr char kSqlServerEndBatch[] = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET LOCK_TIMEOUT -1";

// One user's statements run as one transaction that also holds the user's
// lock: a second run asking for the same user waits until the first has
// committed and then finds its request. SQLite takes the database's write
// lock at the start (BEGIN IMMEDIATE), so two runs never both read first and
// then deadlock on the write; PostgreSQL and SQL Server take a lock named
// after the user that the transaction's end releases. Every wait is bounded.
// However the end goes, no transaction is left open.
class UserTransaction {
 public:
  UserTransaction(ConnectionItem& connection, int32_t userId)
      : connection_(connection), userId_(userId), database_(KindOf(connection)) {}
  ~UserTransaction() {
    if (open_) End(false);
  }

  bool Begin() {
    if (database_ == Database::kSqlite) {
      open_ = connection_.ExecuteUpdateSQL(("PRAGMA busy_timeout = " + std::to_string(kLockWaitSeconds * 1000)).c_str()) &&
              connection_.ExecuteUpdateSQL("BEGIN IMMEDIATE");
      return Locked(open_);
    }
    if (database_ == Database::kSqlServer) {
      open_ = true;
      if (Locked(connection_.ExecuteUpdateSQL(SqlServerBeginBatch(userId_, kLockWaitSeconds).c_str()))) return true;
      Tidy();
      return false;
    }
    open_ = connection_.BeginTrans();
    if (!open_) return false;
    if (database_ == Database::kPostgres) {
      return Locked(connection_.ExecuteUpdateSQL(
                        ("SET LOCAL lock_timeout = " + std::to_string(kLockWaitSeconds * 1000)).c_str()) &&
                    connection_.ExecuteSQL(("SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", " +
                                            std::to_string(userId_) + ")")
                                               .c_str()) != nullptr);
    }
    return true;
  }

  bool End(bool commit) {
    open_ = false;
    if (database_ == Database::kSqlite) return connection_.ExecuteUpdateSQL(commit ? "COMMIT" : "ROLLBACK");
    if (database_ == Database::kSqlServer) {
      // A deadlock or an error may already have rolled the transaction back.
      if (!commit) return connection_.ExecuteUpdateSQL(kSqlServerEndBatch);
      const bool committed = connection_.ExecuteUpdateSQL("COMMIT TRANSACTION");
      Tidy();
      return committed;
    }
    return commit ? connection_.CommitTrans() : connection_.RollbackTrans();
  }

  // Whether the database rolled the transaction back to end a deadlock: the
  // whole transaction may then be run again.
  bool DeadlockVictim() { return ChosenAsDeadlockVictim(connection_, database_); }

 private:
  bool Locked(bool ok) {
    if (ok) return true;
    if (LockWaitRanOut(connection_, database_)) {
      LogMessage(1, "%s: Another run kept user %d's request busy for more than %d seconds; no request filed", kName,
                 userId_, kLockWaitSeconds);
    }
    return false;
  }

  // Runs the SQL Server end batch, keeping the error that the caller reports.
  void Tidy() {
    const std::string text = connection_.GetLastErrorText();
    const int32_t code = connection_.GetLastErrorCode();
    const std::string state = connection_.GetLastSqlState();
    const int32_t native = connection_.GetLastNativeError();
    const std::string message = connection_.GetLastDriverMessage();
    if (!connection_.ExecuteUpdateSQL(kSqlServerEndBatch)) {
      LogMessage(1, "%s: Could not close user %d's transaction: %s", kName, userId_, connection_.GetLastErrorText());
    }
    connection_.SetError(text.c_str(), code, state, native, message);
  }

  ConnectionItem& connection_;
  int32_t userId_;
  Database database_;
  bool open_ = false;
};

enum class Outcome { kFailed, kAdded, kFound };

// The statements proper; runs inside the caller's transaction.
Outcome RequestSync(ConnectionItem& connection, int32_t userId) {
  std::unique_ptr<DBResultSet> found(connection.ExecuteSQL(Statement(kFindPatchRecord, userId).c_str()));
  if (!found) {
    LogMessage(4, "%s: Could not load SyncBackupRestore record for user [%d]", kName, userId);
    LogErrorLine(connection);
    return Outcome::kFailed;
  }
  const bool hasRecord = found->GetRecordCount() != 0;
  found.reset();
  if (!hasRecord) {
    LogMessage(4, "%s: 'Calendar DB Patch' not found for user [%d]. Skipping user.", kName, userId);
  } else if (!connection.ExecuteUpdateSQL(Statement(kDeletePatchRecord, userId).c_str())) {
    LogMessage(4, "%s: Unable to delete 'Calendar DB Patch' for user %d", kName, userId);
    LogErrorLine(connection);
    return Outcome::kFailed;
  }

  std::unique_ptr<DBResultSet> requests(connection.ExecuteSQL(Statement(kFindRequest, userId).c_str()));
  if (!requests) {
    LogMessage(4, "%s: Unable to query SyncRequest record for user %d", kName, userId);
    LogErrorLine(connection);
    return Outcome::kFailed;
  }
  if (requests->GetRecordCount() != 0) return Outcome::kFound;
  requests.reset();
  if (!connection.ExecuteUpdateSQL(Statement(kInsertRequest, userId).c_str())) {
    LogMessage(4, "%s: Unable to insert record into SyncRequest table for user %d", kName, userId);
    LogErrorLine(connection);
    return Outcome::kFailed;
  }
  return Outcome::kAdded;
}

// How often a user's transaction is run in all when the database keeps
// choosing it as a deadlock victim; it changed nothing each time.
constexpr int kDeadlockAttempts = 3;

enum class Attempt { kDone, kFailed, kDeadlocked };

// One attempt at the user's transaction; the outcome lines are the caller's.
Attempt RequestSyncOnce(ConnectionItem& connection, int32_t userId, Outcome* outcome) {
  // A stored record deleted without its request would leave the user with
  // neither; the steps therefore stand or fall together.
  UserTransaction transaction(connection, userId);
  if (!transaction.Begin()) {
    if (transaction.DeadlockVictim()) return Attempt::kDeadlocked;
    LogMessage(4, "%s: Could not begin the transaction for user %d", kName, userId);
    LogErrorLine(connection);
    DriverDiagnostic::From(connection).Log();
    return Attempt::kFailed;
  }
  *outcome = RequestSync(connection, userId);
  if (*outcome == Outcome::kFailed) {
    const bool deadlocked = transaction.DeadlockVictim();
    if (!deadlocked) DriverDiagnostic::From(connection).Log();
    transaction.End(false);
    return deadlocked ? Attempt::kDeadlocked : Attempt::kFailed;
  }
  // Only what the commit made lasting is reported as done.
  if (!transaction.End(true)) {
    if (transaction.DeadlockVictim()) return Attempt::kDeadlocked;
    LogMessage(4, "%s: Could not commit the transaction for user %d", kName, userId);
    LogErrorLine(connection);
    DriverDiagnostic::From(connection).Log();
    return Attempt::kFailed;
  }
  return Attempt::kDone;
}

}  // namespace

bool InvokeSyncRequest(ConnectionItem& connection, int32_t userId) {
  if (userId == 0) {
    LogMessage(4, "%s: Null user id", kName);
    return false;
  }
  Outcome outcome = Outcome::kFailed;
  for (int attempt = 1;; ++attempt) {
    const Attempt result = RequestSyncOnce(connection, userId, &outcome);
    if (result == Attempt::kDone) break;
    if (result == Attempt::kFailed) return false;
    if (attempt == kDeadlockAttempts) {
      LogMessage(1, "%s: The database chose user %d's request as a deadlock victim %d times; nothing was changed",
                 kName, userId, attempt);
      DriverDiagnostic::From(connection).Log();
      return false;
    }
    LogMessage(3, "%s: The database chose user %d's request as a deadlock victim; trying again", kName, userId);
  }
  if (outcome == Outcome::kFound) {
    LogMessage(4, "%s: SyncRequest record already exists for user %d", kName, userId);
  } else {
    LogMessage(4, "%s: Successfully added sync request for user %d", kName, userId);
  }
  return true;
}

bool InvokeSyncRequest(int32_t userId) {
  ADOConnectionItem* connection = RunSettings::Instance().GetConnection();
  if (connection == nullptr) {
    LogMessage(4, "%s: Error: [%s]", kName, "no database connection");
    return false;
  }
  return InvokeSyncRequest(*connection, userId);
}
