#include "app/sync_request.h"

#include <cstdio>
#include <memory>
#include <string>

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

// The statements proper; runs inside the caller's transaction.
bool RequestSync(ConnectionItem& connection, int32_t userId) {
  std::unique_ptr<DBResultSet> found(connection.ExecuteSQL(Statement(kFindPatchRecord, userId).c_str()));
  if (!found) {
    LogMessage(4, "%s: Could not load SyncBackupRestore record for user [%d]", kName, userId);
    LogErrorLine(connection);
    return false;
  }
  const bool hasRecord = found->GetRecordCount() != 0;
  found.reset();
  if (!hasRecord) {
    LogMessage(4, "%s: 'Calendar DB Patch' not found for user [%d]. Skipping user.", kName, userId);
  } else if (!connection.ExecuteUpdateSQL(Statement(kDeletePatchRecord, userId).c_str())) {
    LogMessage(4, "%s: Unable to delete 'Calendar DB Patch' for user %d", kName, userId);
    LogErrorLine(connection);
    return false;
  }

  std::unique_ptr<DBResultSet> requests(connection.ExecuteSQL(Statement(kFindRequest, userId).c_str()));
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
  if (!connection.ExecuteUpdateSQL(Statement(kInsertRequest, userId).c_str())) {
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
