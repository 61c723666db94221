#include "app/user_survey.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/patch_record.h"
#include "app/run_settings.h"
#include "db/blob_holder.h"
#include "db/connection_item.h"
#include "db/db_result_set.h"
#include "db/db_row_page.h"
#include "log/log_message.h"
#include "port/ascii.h"
#include "port/number_text.h"
#include "platform/text_conversion.h"

namespace {

const char kUsersQuery[] =
    "select tusers.Id,tusers.ServerConfigId,tusers.DisplayName,tusers.UserAccount,tusers.AppsVer,"
    "tusers.PlatformVer,tusers.ModuleData,tbackups.PatchData from (select * from (select "
    "UserConfig.Id,UserConfig.ServerConfigId,UserConfig.DisplayName,UserConfig.%s as UserAccount,"
    "SyncDeviceMgmtSummary.AppsVer,SyncDeviceMgmtSummary.PlatformVer from UserConfig left outer join "
    "SyncDeviceMgmtSummary on UserConfig.Id = SyncDeviceMgmtSummary.UserConfigId where "
    "UserConfig.ServerConfigId = %d and SyncDeviceMgmtSummary.AppsVer like '4.2.2%%') t1 left outer "
    "join ( select SyncDeviceMgmt.UserConfigId, SyncDeviceMgmt.Data as ModuleData from SyncDeviceMgmt "
    "where TableId = 1 AND data like '%%net_qel_ov_calendar_ota_patcher%%') t2 on t1.Id = "
    "t2.UserConfigId) tusers left outer join ( select SyncBackupRestore.UserConfigId,"
    "SyncBackupRestore.Data as PatchData from SyncBackupRestore where Databasename = 'Calendar DB "
    "Patch') tbackups on tusers.Id = tbackups.UserConfigId order by tusers.DisplayName";

constexpr size_t kQueryRoom = 4096;

// "0x" and at least two upper-case hex digits. A code is a 32-bit pattern;
// printing it widened to 64 bits would show a negative one with eight extra
// digits.
std::string Hex32(int32_t value) {
  char text[2 + os::kMostHexDigits] = {'0', 'x'};
  return std::string(text, os::PutHex(text + 2, static_cast<uint32_t>(value), 2));
}

// Where the tag `tag` first stands in `text` at or after `from`; npos when
// nowhere. A search for one character and a compare of the whole tag at its
// constant length, which the compiler writes out in place: 47 % of the
// instructions of the library's search for a text (bench/results/2026-12-18-evaluation-report.txt).
// The character searched for is the one before the tag's last, its number:
// brackets and letters stand all over a module record, which the search for
// the first character stopped at one by one. Half the instructions of that
// search (bench/results/2026-12-18-report-line-evaluation.txt).
template <size_t N>
size_t FindTag(std::string_view text, const char (&tag)[N], size_t from) {
  constexpr size_t kLength = N - 1;
  static_assert(kLength > 0, "an empty tag");
  constexpr size_t kAnchor = kLength >= 2 ? kLength - 2 : 0;
  if (from > text.size() || text.size() - from < kLength) return std::string_view::npos;
  const char* const begin = text.data();
  // The anchor of a tag that starts at the last place it fits.
  const char* const last = begin + text.size() - kLength + kAnchor;
  for (const char* p = begin + from + kAnchor; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, tag[kAnchor], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) break;
    if (std::memcmp(p - kAnchor, tag, kLength) == 0) return static_cast<size_t>(p - kAnchor - begin);
  }
  return std::string_view::npos;
}

// The text after the first "<t3>" up to the next "</t3>" (or the end); false
// without "<t3>".
bool FindPatcherVersion(std::string_view moduleData, std::string_view* version) {
  static const char kOpen[] = "<t3>";
  static const char kClose[] = "</t3>";
  const size_t open = FindTag(moduleData, kOpen, 0);
  if (open == std::string_view::npos) return false;
  const size_t start = open + sizeof kOpen - 1;
  const size_t close = FindTag(moduleData, kClose, start);
  *version = moduleData.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
  return true;
}

// Whether `wide` renders in the ANSI code page as `narrow`. ASCII is compared
// unit for unit under the code pages that keep it, without the converter,
// whose round trip was an eighth of a user's evaluation outside its log
// calls and the record's decode (bench/results/2026-12-18-evaluation-report.txt).
bool RendersAs(const std::u16string& wide, const std::string& narrow) {
  if (AnsiCodePage() != 0 && os::IsPlainAscii(wide.data(), wide.size())) {
    if (wide.size() != narrow.size()) return false;
    for (size_t i = 0; i < wide.size(); ++i) {
      if (wide[i] != static_cast<unsigned char>(narrow[i])) return false;
    }
    return true;
  }
  return WideToAnsi(wide) == narrow;
}

}  // namespace

std::string BuildUsersQuery(const std::string& mailStoreType, int32_t serverId) {
  const char* accountColumn = os::AsciiEqualNoCase(mailStoreType, "Exchange") ? "MailboxSMTPAddr" : "Username";
  char query[kQueryRoom];
  std::snprintf(query, sizeof query, kUsersQuery, accountColumn, static_cast<int>(serverId));
  return query;
}

std::unique_ptr<DBResultSet> RunUsersQuery(ConnectionItem& connection, const std::string& mailStoreType, int32_t serverId) {
  // The survey reads the rows once, in order, and never asks their count: a
  // forward-only, read-only result lets the driver stream them as the server
  // sends them (on SQL Server the default result set, with no server cursor
  // fetched a row per round trip and no copy of the result in tempdb).
  return connection.ExecuteSQLFwdCurOnly(BuildUsersQuery(mailStoreType, serverId).c_str());
}

std::string ExtractPatcherVersion(const std::string& moduleData, const std::string& fallback) {
  std::string_view version;
  return FindPatcherVersion(moduleData, &version) ? std::string(version) : fallback;
}

namespace {

// EvaluateUserRow; with `taken` (the same columns), the texts the report
// shows as read are moved into the values instead of copied. `logText`, when
// given, is the decode's buffer for the record's logged text.
void Evaluate(const UserColumns& columns, UserColumns* taken, std::string* logText, const std::string& serviceName,
              bool invokeSync, SurveyCounters* counters, std::set<int32_t>* syncUserIds, UserReportValues* values) {
  // Every row starts from the start values; assigned in place, so that the
  // texts keep their buffers from row to row.
  values->serviceName.assign(serviceName);
  if (taken != nullptr) {
    // A long text's buffer changes hands, the values' old one going back to
    // the columns for the next row.
    values->displayName = std::move(taken->displayName);
    values->account = std::move(taken->account);
    values->deviceVersion = std::move(taken->appsVer);
    values->platformVersion = std::move(taken->platformVer);
  } else {
    values->displayName.assign(columns.displayName);
    values->account.assign(columns.account);
    values->deviceVersion.assign(columns.appsVer);
    values->platformVersion.assign(columns.platformVer);
  }
  std::string_view patcherVersion;
  if (columns.moduleData.empty() || !FindPatcherVersion(columns.moduleData, &patcherVersion)) patcherVersion = "N/A";
  values->patcherVersion.assign(patcherVersion);
  values->lastErrorCode.clear();
  values->previousErrorCode.clear();
  values->lastHttpResponse.clear();
  counters->users++;

  bool applied = false;
  bool notRequired = false;
  bool error = false;
  // One of the status texts, copied into the report values once decided.
  const char* status = kStatusHelperMissing;

  if (!columns.moduleData.empty()) {
    LogMessage(4, "TAG_CAL_PATCH_VERSION = [%s]", values->patcherVersion.c_str());
    status = kStatusAwaiting;
  }

  if (columns.patchData != nullptr && columns.patchSize > 0) {
    status = kStatusAwaiting;
    const char* account = values->account.c_str();
    LogMessage(4, "'Calendar DB Patch' DB found for [%d] [%s]", columns.userId, account);
    LteBackupRestoreRecord record;
    if (!ProcessLTEBackupRestoreDB(columns.patchData, columns.patchSize, &record, logText)) {
      LogMessage(4, "Unable to process backup/restore as LTE record [%d] [%s]", columns.userId, account);
      values->lastErrorCode = "Invalid Data";
      error = true;
    } else {
      LogMessage(4, "Processed backup/restore db (LTE) for user [%d] [%s]", columns.userId, account);
      if (record.patchState == 1) applied = true;
      if (record.patchState == 2) notRequired = true;
      if (record.hasLastErrorCode) {
        values->lastErrorCode = Hex32(record.lastErrorCode);
        if (record.lastErrorCode != 0 && !applied) error = true;
      }
      if (record.hasPreviousErrorCode) values->previousErrorCode = Hex32(record.previousErrorCode);
      if (record.hasLastHttpResponse) values->lastHttpResponse = std::to_string(record.lastHttpResponse);
    }

    // Rendered in the code page only when it differs, for the log line.
    if (!record.appsVersion.empty() && !os::AsciiEqualNoCase(values->deviceVersion, "N/A") &&
        !RendersAs(record.appsVersion, values->deviceVersion)) {
      const std::string recordVersion = WideToAnsi(record.appsVersion);
      if (!recordVersion.empty()) {
        LogMessage(4, "[%s] [%s] Apps version '%s' in 'Calendar DB Patch' DB does not match device app version '%s'",
                   account, values->serviceName.c_str(), recordVersion.c_str(), values->deviceVersion.c_str());
      }
    }

    if (applied) {
      status = kStatusApplied;
      counters->upgraded++;
    } else if (notRequired) {
      status = kStatusNotRequired;
      counters->notRequired++;
    } else if (error) {
      status = kStatusError;
      counters->errors++;
    }
  }
  values->patchStatus.assign(status);

  if (invokeSync && syncUserIds != nullptr &&
      (status == kStatusError || status == kStatusAwaiting || status == kStatusHelperMissing)) {
    if (columns.idUnreadable) {
      counters->unreadableSyncUsers++;
    } else {
      syncUserIds->insert(columns.userId);
    }
  }
}

}  // namespace

void EvaluateUserRow(const UserColumns& columns, const std::string& serviceName, bool invokeSync,
                     SurveyCounters* counters, std::set<int32_t>* syncUserIds, UserReportValues* values) {
  Evaluate(columns, nullptr, nullptr, serviceName, invokeSync, counters, syncUserIds, values);
}

UserRowReader::UserRowReader(DBResultSet& result)
    : result_(result),
      id_(result.ColumnIndex("Id")),
      displayName_(result.ColumnIndex("DisplayName")),
      account_(result.ColumnIndex("UserAccount")),
      appsVer_(result.ColumnIndex("AppsVer")),
      platformVer_(result.ColumnIndex("PlatformVer")),
      moduleData_(result.ColumnIndex("ModuleData")),
      patchData_(result.ColumnIndex("PatchData")) {}

namespace {

// A page's row, answering as the result set did on that row.
class PageRow {
 public:
  PageRow(DBRowPage& page, size_t index) : page_(page), index_(index) {}
  bool GetInt64At(int32_t column, int64_t* out) { return page_.GetInt64At(index_, column, out); }
  bool GetStringAt(int32_t column, std::string* out) { return page_.GetStringAt(index_, column, out); }
  bool GetBlobAt(int32_t column, BlobHolder* out) { return page_.GetBlobAt(index_, column, out); }
  const char* GetLastErrorText() const { return page_.GetLastErrorText(); }

 private:
  DBRowPage& page_;
  size_t index_;
};

}  // namespace

template <typename Source>
void UserRowReader::ReadFrom(Source& source, UserRow* row) const {
  // Assigned in place, so that the texts keep their buffers from row to
  // row; a NULL column leaves its start value. A text is read over the last
  // row's and takes its start value only when there is none to read, so
  // that the read rarely has to lengthen it (and fill what it adds).
  UserColumns& columns = row->columns;
  columns.userId = 0;
  columns.idUnreadable = false;
  columns.patchData = nullptr;
  columns.patchSize = 0;
  row->idProblem.clear();
  int64_t id = 0;
  if (source.GetInt64At(id_, &id)) {
    if (id >= INT32_MIN && id <= INT32_MAX) {
      columns.userId = static_cast<int32_t>(id);
    } else {
      row->idProblem = "the value " + std::to_string(id) + " does not fit 32 bits";
    }
  } else if (std::strcmp(source.GetLastErrorText(), DBResultSet::kNullValue) != 0) {
    row->idProblem = source.GetLastErrorText();
  }
  // Never taken for another user's Id: the row is reported, not acted on.
  columns.idUnreadable = !row->idProblem.empty();
  if (!source.GetStringAt(displayName_, &columns.displayName)) columns.displayName.clear();
  if (!source.GetStringAt(account_, &columns.account)) columns.account.clear();
  if (!source.GetStringAt(appsVer_, &columns.appsVer)) columns.appsVer.assign("N/A");
  if (!source.GetStringAt(platformVer_, &columns.platformVer)) columns.platformVer.assign("N/A");
  if (!source.GetStringAt(moduleData_, &columns.moduleData)) columns.moduleData.clear();
  if (source.GetBlobAt(patchData_, &row->patch)) {
    columns.patchData = row->patch.Data();
    columns.patchSize = row->patch.Size();
  }
}

void UserRowReader::Read(UserRow* row) { ReadFrom(result_, row); }

void UserRowReader::Read(DBRowPage& page, size_t index, UserRow* row) const {
  PageRow source(page, index);
  ReadFrom(source, row);
}

void ReadUserRow(DBResultSet& result, UserRow* row) { UserRowReader(result).Read(row); }

void EvaluateReadRow(UserRow& row, const std::string& serviceName, bool invokeSync, SurveyCounters* counters,
                     std::set<int32_t>* syncUserIds, UserReportValues* values) {
  UserColumns& columns = row.columns;
  if (columns.idUnreadable) {
    LogMessage(1, "User row %d of server '%s' ('%s', '%s'): cannot read its Id (%s); no sync request for it",
               counters->users + 1, serviceName.c_str(), columns.displayName.c_str(), columns.account.c_str(),
               row.idProblem.c_str());
  }
  // Moved rather than copied: 4 % of a user's evaluation outside its log
  // calls (bench/results/2026-12-18-report-line-evaluation.txt). The row's
  // buffer for log text spares the record's decode an allocation and its
  // release, 9 % of the decode outside its log call (same file).
  Evaluate(columns, &columns, &row.logText, serviceName, invokeSync, counters, syncUserIds, values);
}

void EvaluateUser(DBResultSet& row, const std::string& serviceName, SurveyCounters* counters,
                  std::set<int32_t>* syncUserIds, UserReportValues* values) {
  UserRow read;
  ReadUserRow(row, &read);
  EvaluateReadRow(read, serviceName, RunSettings::Instance().GetInvokeSync(), counters, syncUserIds, values);
}
