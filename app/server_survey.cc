#include "app/server_survey.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <set>

#include "app/driver_diagnostic.h"
#include "app/fatal_exit.h"
#include "app/read_progress.h"
#include "app/report_file.h"
#include "app/run_settings.h"
#include "app/run_summary.h"
#include "app/run_timings.h"
#include "app/sync_request.h"
#include "app/user_row_pipeline.h"
#include "app/user_survey.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "db/db_row_page.h"
#include "log/log_message.h"
#include "port/stop_signals.h"

namespace {

const char kRule[] = "--------------------";
// Report bytes after which the system is asked to start writing them out:
// the sync before the report takes its name then finds little left to do
// (a 100,000-user report was committed in 0.8-1.1 ms against 2.9-3.3 ms:
// bench/results/2027-01-04-survey-diagnostics-start.txt).
constexpr size_t kReportWriteOutBytes = size_t{1} << 20;

void LogCounts(const char* usersLabel, int32_t users, int32_t upgraded, int32_t notRequired, int32_t errors) {
  LogMessage(2, "%s: %d", usersLabel, users);
  LogMessage(2, "    %d upgraded", upgraded);
  LogMessage(2, "    %d not upgraded [%d errors]", users - notRequired - upgraded, errors);
  LogMessage(2, "    %d upgrade not required", notRequired);
}

}  // namespace

bool RunServerSurvey(ConnectionItem& connection, int32_t serverId, const std::string& serviceName,
                     const os::SystemTime& startTime) {
  RunSettings& settings = RunSettings::Instance();
  SurveyCounters counters;
  std::set<int32_t> syncUserIds;

  LogMessage(2, "%s", kRule);
  LogMessage(2, "Processing server '%s'", serviceName.c_str());

  std::string fileName;
  std::unique_ptr<ReportFile> report = CreateReportFile(serviceName, startTime, &fileName);
  if (!report) {
    settings.SetReportFailed(true);
    settings.SetReportNotCreated();
    return false;
  }
  FILE* file = report->Stream();
  RunSummary* page = RunSummary::Current();
  if (page) page->BeginServer(serviceName, fileName);

  std::unique_ptr<DBResultSet> users;
  {
    RunTimings::Span span(RunTimings::kExecute);
    users = RunUsersQuery(connection, settings.GetMailStoreType(), serverId);
  }
  if (!users) {
    LogMessage(1, "Patch query failed for '%s'", serviceName.c_str());
    LogMessage(1, "Error: [%s]", connection.GetLastErrorText());
    DriverDiagnostic::From(connection).Log();
    return false;
  }

  const ReportColumns columns = MakeReportColumns();
  const UserRowFormat rowFormat(columns);
  WriteHeaderRow(file, columns);
  const bool invokeSync = settings.GetInvokeSync();
  try {
    RunTimings::Span span(RunTimings::kRows);
    // The driver's next rows are read while the helper takes the rows
    // before them through the rest; until Finish returns only the helper
    // touches the counters, the noted users, the report and the page.
    const UserRowReader reader(*users);
    UserRow row;
    size_t unsent = 0;  // report bytes written since the last StartWriteOut
    UserRowPipeline pipeline([&](DBRowPage& rows) {
      for (size_t i = 0; i < rows.Rows(); ++i) {
        reader.Read(rows, i, &row);
        EvaluateReadRow(row, serviceName, invokeSync, &counters, &syncUserIds, &row.values);
        rowFormat.Format(row.values, &row.reportLine);
        WriteReportLine(file, row.reportLine);
        unsent += row.reportLine.size();
        if (page) page->AddUser(row.values);
      }
      if (unsent >= kReportWriteOutBytes) {
        report->StartWriteOut();
        unsent = 0;
      }
    });
    ReadProgress progress(serviceName);
    while (users->HasRecord()) {
      if (os::StopRequest() != 0) {
        pipeline.Finish();
        LogMessage(1, "Processing of server '%s' was stopped; '%s' stays empty", serviceName.c_str(),
                   fileName.c_str());
        return false;
      }
      const size_t taken = users->TakeRows(&pipeline.NextPage(), UserRowPipeline::kPageRows);
      pipeline.HandOver();
      progress.Count(static_cast<int64_t>(taken));
    }
    pipeline.Finish();
  } catch (const std::exception& e) {
    // A cursor that fails part-way ends the server like a failed query.
    LogMessage(1, "Patch query failed for '%s'", serviceName.c_str());
    LogMessage(1, "Error: [%s]", e.what());
    return false;
  }
  // The rows go to disk while the query's result is freed.
  report->StartFlush();
  users.reset();

  settings.SetTotalUsers(settings.GetTotalUsers() + counters.users);
  settings.SetTotalUpgraded(settings.GetTotalUpgraded() + counters.upgraded);
  settings.SetTotalNotRequired(settings.GetTotalNotRequired() + counters.notRequired);
  settings.SetTotalErrors(settings.GetTotalErrors() + counters.errors);

  if (page) page->EndServer(counters);
  LogMessage(2, "Completed processing server '%s'", serviceName.c_str());
  LogCounts("Number of users running 4.2.2.x", counters.users, counters.upgraded, counters.notRequired,
            counters.errors);

  // A report that could not be written in full is a failed server, not a
  // finished one.
  if (!report->Commit()) {
    settings.SetReportFailed(true);
    return false;
  }

  if (settings.GetInvokeSync()) {
    // Users whose Id could not be read wanted a request that cannot be filed.
    for (int32_t i = 0; i < counters.unreadableSyncUsers; ++i) {
      settings.CountSyncRequest(false);
      if (page) page->AddSyncResult(false);
    }
    for (int32_t userId : syncUserIds) {
      if (os::StopRequest() != 0) return false;
      const bool filed = InvokeSyncRequest(connection, userId);
      settings.CountSyncRequest(filed);
      if (page) page->AddSyncResult(filed);
      if (filed) {
        LogMessage(4, "Completed processing invoke sync request for user [%d]", userId);
      } else {
        LogMessage(1, "Error invoking sync request for user [%d]", userId);
      }
    }
  }
  return true;
}

bool SurveyServer(int32_t serverId, const std::string& serviceName, const os::SystemTime& startTime) {
  RunSettings& settings = RunSettings::Instance();
  ADOConnectionItem* connection = settings.GetConnection();
  if (connection != nullptr && RunServerSurvey(*connection, serverId, serviceName, startTime)) return true;
  EndRunIfStopRequested();
  // A report that could not be created is this server's alone (a name its
  // file system refuses): the later servers are still surveyed, and the run
  // ends with kExitOutputFailed.
  if (settings.TakeReportNotCreated()) {
    LogMessage(1, "Server '%s' was not surveyed: its report file could not be created", serviceName.c_str());
    return false;
  }
  EndRun(settings.GetReportFailed() ? kExitOutputFailed : kExitFatal);
}

void LogFinalSummary() {
  const RunSettings& settings = RunSettings::Instance();
  LogMessage(2, "%s", kRule);
  LogMessage(2, "Processing complete");
  LogMessage(2, "%s", kRule);
  LogMessage(2, "Summary of results:");
  LogCounts("Total number of users running 4.2.2.x", settings.GetTotalUsers(), settings.GetTotalUpgraded(),
            settings.GetTotalNotRequired(), settings.GetTotalErrors());
  if (settings.GetInvokeSync()) {
    LogMessage(2, "Note: The '-invokesync' option was enabled.");
    LogMessage(2, "Sync requests filed: %d, failed: %d", settings.GetSyncRequests() - settings.GetFailedSyncRequests(),
               settings.GetFailedSyncRequests());
    const int32_t failed = settings.GetFailedSyncRequests();
    if (failed > 0) {
      // Part of the changes are missing: a restart would not complete them.
      LogMessage(1, "Sync requests failed for %d of %d users", failed, settings.GetSyncRequests());
    } else {
      LogMessage(2, "Please restart the Orvane Synchronization Service for the changes to take effect.");
    }
  }
}
