// The per-server users query and the evaluation of one returned user: the
// patch status decision, the counters and the users noted for a
// synchronisation request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "db/blob_holder.h"

class ConnectionItem;
class DBResultSet;
class DBRowPage;

// The patch status vocabulary of the report. Defined here, so that every
// compare with them knows their lengths (the summary's check of each user
// takes 17 % of the instructions it took through the library's compare:
// bench/results/2026-12-18-evaluation-report.txt).
inline constexpr char kStatusApplied[] = "Applied";
inline constexpr char kStatusNotRequired[] = "Patch not required";
inline constexpr char kStatusError[] = "Error";
inline constexpr char kStatusAwaiting[] = "Awaiting Patch";
inline constexpr char kStatusHelperMissing[] = "Helper not installed";

struct SurveyCounters {
  int32_t users = 0;
  int32_t upgraded = 0;
  int32_t notRequired = 0;
  int32_t errors = 0;
  // Users due a synchronisation request whose Id could not be read.
  int32_t unreadableSyncUsers = 0;
};

// The ten values of one report row, with their start values.
struct UserReportValues {
  std::string displayName;
  std::string account;
  std::string serviceName;
  std::string deviceVersion = "N/A";
  std::string platformVersion = "N/A";
  std::string patcherVersion = "N/A";
  std::string patchStatus;
  std::string lastErrorCode;
  std::string previousErrorCode;
  std::string lastHttpResponse;
};

// The columns of one users-query row as read; NULL columns keep these starts.
struct UserColumns {
  int32_t userId = 0;
  bool idUnreadable = false;  // never a target of a synchronisation request
  std::string displayName;
  std::string account;
  std::string appsVer = "N/A";
  std::string platformVer = "N/A";
  std::string moduleData;
  const uint8_t* patchData = nullptr;  // null or size 0: no stored record
  int32_t patchSize = 0;
};

// The users query for one server. The account column follows the mail store
// type; nothing from outside the program enters the statement.
std::string BuildUsersQuery(const std::string& mailStoreType, int32_t serverId);

// Runs the users query; the caller owns the result, null on failure.
std::unique_ptr<DBResultSet> RunUsersQuery(ConnectionItem& connection, const std::string& mailStoreType,
                                           int32_t serverId);

// The patcher version inside a module record: the text after the first
// "<t3>" up to the next "</t3>" (or the end); `fallback` without "<t3>".
std::string ExtractPatcherVersion(const std::string& moduleData, const std::string& fallback);

// Decides one user's status from the row's columns, raises the counters and,
// with `invokeSync`, notes the user for a synchronisation request.
void EvaluateUserRow(const UserColumns& columns, const std::string& serviceName, bool invokeSync,
                     SurveyCounters* counters, std::set<int32_t>* syncUserIds, UserReportValues* values);

// One users-query row as read, owning the bytes its columns point at, with
// the report values its evaluation gave and the report line they make.
struct UserRow {
  UserColumns columns;
  BlobHolder patch;       // holds the bytes of columns.patchData
  std::string idProblem;  // why the Id could not be read; empty when it was
  UserReportValues values;
  std::string reportLine;
  std::string logText;  // where the evaluation builds text for its log lines
};

// Reads the rows of one users-query result: the columns are found by name
// once, and each row's are then taken by their place. Made on the thread
// that owns the result.
class UserRowReader {
 public:
  explicit UserRowReader(DBResultSet& result);
  // Reads the row the result set stands on into `row`; every column starts
  // again from its start value. On the thread that owns the result.
  void Read(UserRow* row);
  // The same for row `index` of a page the result filled; on the thread
  // that holds the page, which may be another.
  void Read(DBRowPage& page, size_t index, UserRow* row) const;

 private:
  // Read, with `source` answering the getters of DBResultSet's *At family
  // and its error text.
  template <typename Source>
  void ReadFrom(Source& source, UserRow* row) const;

  DBResultSet& result_;
  int32_t id_;
  int32_t displayName_;
  int32_t account_;
  int32_t appsVer_;
  int32_t platformVer_;
  int32_t moduleData_;
  int32_t patchData_;
};

// UserRowReader's Read for a single row.
void ReadUserRow(DBResultSet& result, UserRow* row);

// Evaluates a row read by ReadUserRow. An Id that could not be read is
// logged at level 1 with the row and leaves the user out of the
// synchronisation requests. The row's name, account and version texts move
// into `values`: the columns hold unspecified texts afterwards.
void EvaluateReadRow(UserRow& row, const std::string& serviceName, bool invokeSync, SurveyCounters* counters,
                     std::set<int32_t>* syncUserIds, UserReportValues* values);

// Reads the row the result set stands on and evaluates it; the invokesync
// choice comes from the Run settings. An Id that cannot be read in full (or
// does not fit 32 bits) is logged at level 1 with the row and leaves the user
// out of the synchronisation requests.
void EvaluateUser(DBResultSet& row, const std::string& serviceName, SurveyCounters* counters,
                  std::set<int32_t>* syncUserIds, UserReportValues* values);
