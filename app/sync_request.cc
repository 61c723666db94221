#include "app/sync_request.h"

#include <cstdio>
#include <memory>

#include "app/run_settings.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "log/log_message.h"

namespace {

const char kName[] = "InvokeSyncRequest";
constexpr size_t kStatementRoom = 1024;

const char kFindPatchRecord[] =
    "SELECT Id,DatabaseName FROM SyncBackupRestore WHERE UserConfigId = %d AND DatabaseName = 'Calendar DB Patch'";
const char kDeletePatchRecord[] =
    "DELETE FROM SyncBackupRestore WHERE DatabaseName = 'Calendar DB Patch' AND UserConfigId = %d";
const char kFindRequest[] =
    "SELECT Id,UserConfigId,DbType FROM SyncRequest WHERE UserConfigId = %d AND DbType = 'Calendar DB Patch'";
const char kInsertRequest[] =
    "INSERT INTO SyncRequest (UserConfigID, SyncDataSourceId, CmdID, Operation, DbType, GUID, UID, Locked, Flag) "
    "VALUES (%d, 11109, -1, 6, 'Calendar DB Patch', -1, -1, 0, 0)";

struct Statement {
  char text[kStatementRoom];
  Statement(const char* format, int32_t userId) {
    std::snprintf(text, sizeof text, format, static_cast<int>(userId));
  }
};

void LogErrorLine(ConnectionItem& connection) {
  LogMessage(4, "%s: Error: [%s]", kName, connection.GetLastErrorText());
}

// The statements proper; runs inside the caller's transaction.
bool RequestSync(ConnectionItem& connection, int32_t userId) {
  std::unique_ptr<DBResultSet> found(connection.ExecuteSQL(Statement(kFindPatchRecord, userId).text));
  if (!found) {
    LogMessage(4, "%s: Could not load SyncBackupRestore record for user [%d]", kName, userId);
    LogErrorLine(connection);
    return false;
  }
  const bool hasRecord = found->GetRecordCount() != 0;
  found.reset();
  if (!hasRecord) {
    LogMessage(4, "%s: 'Calendar DB Patch' not found for user [%d]. Skipping user.", kName, userId);
  } else if (!connection.ExecuteUpdateSQL(Statement(kDeletePatchRecord, userId).text)) {
    LogMessage(4, "%s: Unable to delete 'Calendar DB Patch' for user %d", kName, userId);
    LogErrorLine(connection);
    return false;
  }

  std::unique_ptr<DBResultSet> requests(connection.ExecuteSQL(Statement(kFindRequest, userId).text));
  if (!requests) {
    LogMessage(4, "%s: Unable to query SyncRequest record for user %d", kName, userId);
    LogErrorLine(connection);
    return false;
  }
  if (requests->GetRecordCount() != 0) {
    LogMessage(4, "%s: SyncRequest record already exists for user %d", kName, userId);
    return true;
  }
  requests.reset();
  if (!connection.ExecuteUpdateSQL(Statement(kInsertRequest, userId).text)) {
    LogMessage(4, "%s: Unable to insert record into SyncRequest table for user %d", kName, userId);
    LogErrorLine(connection);
    return false;
  }
  LogMessage(4, "%s: Successfully added sync request for user %d", kName, userId);
  return true;
}

}  // namespace

bool InvokeSyncRequest(ConnectionItem& connection, int32_t userId) {
  if (userId == 0) {
    LogMessage(4, "%s: Null user id", kName);
    return false;
  }
  // A stored record deleted without its request would leave the user with
  // neither; the steps therefore stand or fall together.
  if (!connection.BeginTrans()) {
    LogErrorLine(connection);
    return false;
  }
  if (RequestSync(connection, userId)) {
    if (connection.CommitTrans()) return true;
    LogErrorLine(connection);
  }
  connection.RollbackTrans();
  return false;
}

bool InvokeSyncRequest(int32_t userId) {
  ADOConnectionItem* connection = RunSettings::Instance().GetConnection();
  if (connection == nullptr) {
    LogMessage(4, "%s: Error: [%s]", kName, "no database connection");
    return false;
  }
  return InvokeSyncRequest(*connection, userId);
}
