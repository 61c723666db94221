// The per-server survey on the demo configuration, in-process and through the
// built program, on SQLite and on PostgreSQL through their real drivers.
#include "app/server_survey.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_settings.h"
#include "app/server_catalogue.h"
#include "db/ado_connection_item.h"
#include "tests/app/driver_run.h"
#include "tests/app/demo_db_test.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/test_db.h"
#include "tests/common/log_capture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSubsetOf;
using ::testing::Not;

namespace {

using surveytest::DemoDb;

// Makes the users query fail for server 2 only: a view over the users whose
// display name cannot be computed for that server's rows.
void BreakSecondServer(const DemoDb& db) {
  // The table moves aside so that a view can take its name, and the program's query then runs
  // unchanged against the view.
  surveytest::Exec(db, "ALTER TABLE UserConfig RENAME TO UserConfigBase");
  // Both expressions fail only when a row is computed. SQLite rejects the malformed JSON, and
  // PostgreSQL divides by 2 - 2 = 0. The CASE keeps them away from the rows of other servers, so
  // creating the view and surveying server 1 still work.
  const char* failing = db.SqliteData() ? "json('not json')" : "(1/(ServerConfigId-2))::text";
  surveytest::Exec(db, std::string("CREATE VIEW UserConfig AS SELECT Id, ServerConfigId, CASE WHEN ServerConfigId = 2 "
                                   "THEN ") +
                           failing + " ELSE DisplayName END AS DisplayName, Username, MailboxSMTPAddr FROM "
                                     "UserConfigBase");
}

// The database and the output directory come from DemoDbTest. Each test runs once per driver in
// the list at the end of the file.
class SurveyDbTest : public surveytest::DemoDbTest {
 protected:

  // The driver's per-server loop: catalogue, then each server until one fails.
  bool SurveyAll() {
    RunSettings& settings = RunSettings::Instance();
    settings.SetAllServers(true);
    settings.SetServiceName("ALL");
    if (!settings.OpenConnection(db_.ConnectionText().c_str())) {
      // Trouble before the survey is recorded as a test failure besides returning false. Otherwise
      // a test that expects SurveyAll to fail would pass without a single server having been
      // surveyed.
      ADD_FAILURE() << "cannot connect";
      return false;
    }
    ServerCatalogue catalogue;
    if (!LoadServers(catalogue)) {
      ADD_FAILURE() << "no servers";
      return false;
    }
    for (const auto& [id, name] : catalogue) {
      // The start time is a fixed one, which is why the tests can name the report files in full,
      // date and time included.
      if (!RunServerSurvey(*settings.GetConnection(), id, name, surveytest::RunStart())) return false;
    }
    return true;
  }

  std::string Report(const std::string& name) { return testdb::ReadFile(outDir_.path() + "/" + name); }

};

// Level 2 carries the progress and count lines. Filtering by it lets a test compare them in full
// and in order without listing every detail record.
std::vector<std::string> Level2(const std::vector<CapturedLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    if (line.level == 2) texts.push_back(line.text);
  }
  return texts;
}

TEST_P(SurveyDbTest, DemoReportsAndCountsFollowTheStatusTable) {
  LogCapture log;
  ASSERT_TRUE(SurveyAll());
  // The entries are compared in name order, which puts MAIL,ACME first although it is surveyed
  // last.
  EXPECT_THAT(outDir_.Entries(),
              ElementsAre("Quorlen_MAIL,ACME_20080303_0905_1.csv", "Quorlen_SRV-EAST_20080303_0905_1.csv",
                          "Quorlen_SRV-WEST_20080303_0905_1.csv"));
  EXPECT_EQ(Report("Quorlen_SRV-EAST_20080303_0905_1.csv"), surveytest::kEastReport);
  EXPECT_EQ(Report("Quorlen_SRV-WEST_20080303_0905_1.csv"), surveytest::kWestReport);
  EXPECT_EQ(Report("Quorlen_MAIL,ACME_20080303_0905_1.csv"), surveytest::kAcmeReport);

  // The closing totals are logged by a separate call once all servers are through, as SurveyAll
  // stops after the last one.
  LogFinalSummary();
  const auto lines = log.Take();
  // The errors in brackets are part of the not upgraded users and not a group of their own: for
  // SRV-EAST 4 + 7 + 2 = 13. The closing block adds the servers up, 13 + 9 + 6 = 28 users and 4 +
  // 3 + 2 = 9 errors.
  EXPECT_THAT(Level2(lines),
              ElementsAre("--------------------", "Processing server 'SRV-EAST'",
                          "Creating file 'Quorlen_SRV-EAST_20080303_0905_1.csv'", "Completed processing server 'SRV-EAST'",
                          "Number of users running 4.2.2.x: 13", "    4 upgraded", "    7 not upgraded [4 errors]",
                          "    2 upgrade not required", "--------------------", "Processing server 'SRV-WEST'",
                          "Creating file 'Quorlen_SRV-WEST_20080303_0905_1.csv'", "Completed processing server 'SRV-WEST'",
                          "Number of users running 4.2.2.x: 9", "    2 upgraded", "    6 not upgraded [3 errors]",
                          "    1 upgrade not required", "--------------------", "Processing server 'MAIL/ACME'",
                          "Creating file 'Quorlen_MAIL,ACME_20080303_0905_1.csv'",
                          "Completed processing server 'MAIL/ACME'", "Number of users running 4.2.2.x: 6",
                          "    1 upgraded", "    4 not upgraded [2 errors]", "    1 upgrade not required",
                          "--------------------", "Processing complete", "--------------------", "Summary of results:",
                          "Total number of users running 4.2.2.x: 28", "    7 upgraded", "    17 not upgraded [9 errors]",
                          "    4 upgrade not required"));
  // The detail records are on other levels, so this list takes the text of every line.
  std::vector<std::string> details;
  for (const auto& line : lines) details.push_back(line.text);
  EXPECT_THAT(details, Contains("'Calendar DB Patch' DB found for [40001] [bobby.tables@east.example]"));
  EXPECT_THAT(details, Contains("[bobby.tables@east.example] [SRV-EAST] Apps version '4.2.2.9' in 'Calendar DB "
                                "Patch' DB does not match device app version '4.2.2.1'"));
  EXPECT_THAT(details, Contains("Tag ID [0x02] already exists."));
  EXPECT_THAT(details, Contains("TAG_CAL_PATCH_VERSION = [2.0-beta]"));
  // The zero-length record of user 2005 counts as no record.
  EXPECT_THAT(details, Not(Contains(HasSubstr("DB found for [2005]"))));
}

TEST_P(SurveyDbTest, SecondRunOfTheSameMinuteTakesCounterTwo) {
  LogCapture log;
  ASSERT_TRUE(SurveyAll());
  // The settings keep the totals of the first run, so they are cleared before SurveyAll sets them
  // up and connects again.
  RunSettings::Instance().Reset();
  ASSERT_TRUE(SurveyAll());
  EXPECT_EQ(Report("Quorlen_SRV-EAST_20080303_0905_2.csv"), surveytest::kEastReport);
  // Three reports from each run make six, so the second run has added files and replaced none.
  EXPECT_EQ(outDir_.Entries().size(), 6u);
}

TEST_P(SurveyDbTest, FailingUsersQueryStopsAtTheSecondServer) {
  BreakSecondServer(db_);
  LogCapture log;
  EXPECT_FALSE(SurveyAll());
  EXPECT_THAT(outDir_.Entries(),
              ElementsAre("Quorlen_SRV-EAST_20080303_0905_1.csv", "Quorlen_SRV-WEST_20080303_0905_1.csv"));
  EXPECT_EQ(Report("Quorlen_SRV-EAST_20080303_0905_1.csv"), surveytest::kEastReport);
  // The listing above shows that this report exists, so the empty text means a file without even a
  // header. The file is created before the users query has succeeded.
  EXPECT_EQ(Report("Quorlen_SRV-WEST_20080303_0905_1.csv"), "");
  auto lines = log.Take();
  // The driver's own words close the account, on lines of their own.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, 1);
  EXPECT_THAT(lines.back().text, HasSubstr("Database driver said"));
  while (!lines.empty() && lines.back().text.rfind("Database driver said", 0) == 0) lines.pop_back();
  // With the driver's lines taken off the end, the last two must be the survey's own message and
  // the connection's error, in that order.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 1);
  EXPECT_EQ(lines[lines.size() - 2].text, "Patch query failed for 'SRV-WEST'");
  EXPECT_EQ(lines.back().level, 1);
  EXPECT_THAT(lines.back().text, HasSubstr("Error: [ADOConnectionItem::ExecuteSQLFwdCurOnly()"));
  // The first server's totals stay; nothing of the second is counted.
  EXPECT_EQ(RunSettings::Instance().GetTotalUsers(), 13);
}

// A report cut short by the file system is a failed server, not a finished one.
TEST_P(SurveyDbTest, ShortWrittenReportFailsTheServer) {
  ASSERT_TRUE(RunSettings::Instance().OpenConnection(db_.ConnectionText().c_str()));
  // LoadServers normally sets this from the catalogue. The test calls the survey directly, so it
  // has to set the type itself.
  RunSettings::Instance().SetMailStoreType("Exchange");
  LogCapture log;
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Without this the signal for passing the file size limit would end the test process. Ignored,
  // it lets the write return an error that the survey can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 600;  // room for the header and a few rows
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored here. The limit and the handler are restored before the first check,
  // so a failure cannot carry them over into other tests.
  const bool ok = RunServerSurvey(*RunSettings::Instance().GetConnection(), 1, "SRV-EAST", surveytest::RunStart());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  const auto lines = log.Take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 1);
  EXPECT_EQ(lines[lines.size() - 2].text, "Cannot write output file (Quorlen_SRV-EAST_20080303_0905_1.csv).");
  // The full path and the reason follow.
  EXPECT_EQ(lines.back().level, 1);
  EXPECT_THAT(lines.back().text, ::testing::EndsWith("/Quorlen_SRV-EAST_20080303_0905_1.csv': File too large"));
}

// The same through the built program: exit code 255 and no summary.
TEST_P(SurveyDbTest, ProgramEndsAfterTheFailingServer) {
  BreakSecondServer(db_);
  std::vector<std::string> args = db_.ProgramArgs();
  args.insert(args.end(), {"-b", "all"});
  TempDir runDir;
  const ProgramRun run = RunQuorlen(runDir.path(), args, "", db_.ProgramEnv());
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 255) << run.out << run.err;

  std::string east, west, logFile;
  // The final branch makes this an exact list: one report for each of the first two servers and
  // the log. A summary page would also be reported as unexpected.
  for (const auto& entry : runDir.Entries()) {
    if (entry.rfind("Quorlen_SRV-EAST_", 0) == 0) east = entry;
    else if (entry.rfind("Quorlen_SRV-WEST_", 0) == 0) west = entry;
    else if (entry.rfind("Quorlen_Log_", 0) == 0) logFile = entry;
    else ADD_FAILURE() << "unexpected file " << entry;
  }
  ASSERT_FALSE(east.empty());
  ASSERT_FALSE(west.empty());
  ASSERT_FALSE(logFile.empty());
  EXPECT_EQ(testdb::ReadFile(runDir.path() + "/" + east), surveytest::kEastReport);
  EXPECT_EQ(testdb::ReadFile(runDir.path() + "/" + west), "");
  const std::string log = testdb::ReadFile(runDir.path() + "/" + logFile);
  auto has = [&log](const char* text) { return log.find(text) != std::string::npos; };
  EXPECT_TRUE(has("Patch query failed for 'SRV-WEST'"));
  // The third server must not even be started, since the run ends at the first one that fails.
  EXPECT_FALSE(has("Processing server 'MAIL/ACME'"));
  EXPECT_FALSE(has("Summary of results:"));
  EXPECT_THAT(run.out, HasSubstr("Patch query failed for 'SRV-WEST'"));

  // Every thread that wrote a line is named in the log, the row helper and
  // the report writer included; only the main thread goes unnamed. The timer
  // thread starts while the logger opens its file, and its start is written
  // whichever of the two gets there first.
  std::set<std::string> writers, named;
  std::string mainThread;
  // The marker is five characters long, so the id starts at at + 5 and runs up to the closing
  // brace. In "):{0x1a2b}" the marker is at 0 and the brace at 9, which gives four characters,
  // "1a2b".
  for (size_t at = log.find("):{0x"); at != std::string::npos; at = log.find("):{0x", at + 1)) {
    const size_t end = log.find('}', at);
    const std::string id = log.substr(at + 5, end - at - 5);
    writers.insert(id);
    const size_t lineEnd = log.find("\r\n", end);
    // The text starts two characters after the brace's position, past the brace and the character
    // that follows it, and ends before the CR LF.
    const std::string text = log.substr(end + 2, lineEnd - end - 2);
    // The main thread has no announcement to go by, so it is recognised by a line that it writes
    // itself.
    if (text.rfind("Processing server 'SRV-EAST'", 0) == 0) mainThread = id;
    for (const char* event : {"EVENT=Register_thread, THREADID=0x", "EVENT=Thread_report, THREADID=0x"}) {
      if (text.rfind(std::string("[DIAG] ") + event, 0) == 0) {
        // "[DIAG] " has seven characters, so the id starts at 7 plus the length of the event text
        // and ends at the next comma. The search for that comma has to start there, because the
        // event text contains a comma of its own.
        named.insert(text.substr(7 + std::strlen(event), text.find(',', 7 + std::strlen(event)) - 7 - std::strlen(event)));
      }
    }
  }
  // If the main thread were not found, the loop below would wrongly demand a name for it too.
  ASSERT_FALSE(mainThread.empty());
  EXPECT_TRUE(has("THREADNAME=\"UserRowHelper\""));
  EXPECT_TRUE(has("THREADNAME=\"ReportWriter\""));
  EXPECT_TRUE(has("THREADNAME=\"TimerThread\""));
  for (const std::string& id : writers) {
    if (id != mainThread) {
      EXPECT_EQ(named.count(id), 1u) << "thread 0x" << id << " is not named in the log";
    }
  }
}

// The driver's name becomes the ending of each test's name, so a failure shows which driver it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Drivers, SurveyDbTest, ::testing::Values("sqlite", "pg", "tds"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
