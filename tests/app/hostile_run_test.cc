// Runs under hostile data, faults and concurrency: values at the edges of
// their types, requests the database refuses, two runs at once, values built
// to inject, output that cannot be written, requests to stop, passwords on the
// command line and control characters. Real drivers (SQLite, PostgreSQL,
// FreeTDS) and the built program wherever the fault shows there.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/connection_setup.h"
#include "app/report_file.h"
#include "app/run_settings.h"
#include "app/server_catalogue.h"
#include "app/server_survey.h"
#include "app/sync_request.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "log/log_message.h"
#include "port/stop_signals.h"
#include "tests/app/driver_run.h"
#include "tests/app/demo_db_test.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/log_capture.h"
#include "tests/common/test_db.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using surveytest::DemoDb;
using Ids = std::vector<int32_t>;

// Users of the demo whose status calls for a synchronisation request.
const Ids kNoted = {1006, 1007, 1008, 1009, 1010, 1011, 1012, 2002, 2003,
                    2005, 2007, 2008, 2009, 3002, 3003, 3004, 3006};

std::string LogIn(const TempDir& dir) {
  for (const auto& name : dir.Entries()) {
    if (name.rfind("Quorlen_Log_", 0) == 0) return testdb::ReadFile(dir.path() + "/" + name);
  }
  ADD_FAILURE() << "no log file in " << dir.path();
  return "";
}

// The demo database on one driver, the run's settings reset around each test
// and the current directory a fresh output directory.
class HostileDb : public surveytest::DemoDbTest {
 protected:

  bool sqlite() const { return db_.kind == "sqlite"; }

  // The user ids of a query's UserConfigId column, read on a connection of the test's own.
  Ids Query(const std::string& sql) { return surveytest::QueryUserIds(db_, sql); }
  Ids Requests() { return Query("SELECT UserConfigID AS UserConfigId FROM SyncRequest ORDER BY UserConfigID, Id"); }

  // The driver's loop with -invokesync on the Run settings' connection.
  bool SurveyAllWithInvokeSync() {
    RunSettings& settings = RunSettings::Instance();
    settings.SetAllServers(true);
    settings.SetServiceName("ALL");
    settings.SetInvokeSync(true);
    if (!settings.GetConnection() && !settings.OpenConnection(db_.ConnectionText().c_str())) return false;
    ServerCatalogue catalogue;
    if (!LoadServers(catalogue)) return false;
    for (const auto& [id, name] : catalogue) {
      if (!RunServerSurvey(*settings.GetConnection(), id, name, surveytest::RunStart())) return false;
    }
    return true;
  }

  // Runs the built program on the demo database from a fresh directory.
  ProgramRun RunProgram(std::vector<std::string> args, const std::string& database = "") {
    std::vector<std::string> named = db_.ProgramArgs();
    if (!database.empty()) *(std::find(named.begin(), named.end(), "-db") + 1) = database;
    args.insert(args.begin(), named.begin(), named.end());
    return RunQuorlen(runDir_.path(), args, "", db_.ProgramEnv());
  }

  TempDir runDir_;
};

// An Id beyond 32 bits is never taken for another user's (it wrapped to user
// 1, whose stored record was deleted and who got the request); a server Id
// beyond 16 bits fails the catalogue instead of a server surveyed as empty.
TEST_P(HostileDb, IdsThatDoNotFitAreFailedReadsNeverOtherIds) {
  if (!db_.SqliteData()) {
    surveytest::Exec(db_, "ALTER TABLE UserConfig ALTER COLUMN Id TYPE bigint");
    surveytest::Exec(db_, "ALTER TABLE SyncDeviceMgmtSummary ALTER COLUMN UserConfigId TYPE bigint");
  }
  surveytest::Exec(db_, "INSERT INTO UserConfig VALUES (4294967297, 1, 'Wrapped Walter', 'walter', "
                        "'walter@east.example')");
  surveytest::Exec(db_, "INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer) VALUES "
                        "(4294967297, '4.2.2.1', '5.0')");
  // User 1 lives on no surveyed server; only a wrapped Id could reach it.
  surveytest::Exec(db_, "INSERT INTO SyncBackupRestore (UserConfigId, DatabaseName, Data) VALUES "
                        "(1, 'Calendar DB Patch', NULL)");
  LogCapture log;
  ASSERT_TRUE(SurveyAllWithInvokeSync());
  EXPECT_EQ(Query("SELECT UserConfigId FROM SyncBackupRestore WHERE UserConfigId = 1"), Ids{1});
  EXPECT_EQ(Requests(), kNoted);
  std::vector<std::string> level1;
  for (const auto& line : log.Take()) {
    if (line.level == 1) level1.push_back(line.text);
  }
  EXPECT_THAT(level1, Contains("User row 14 of server 'SRV-EAST' ('Wrapped Walter', 'walter@east.example'): "
                               "cannot read its Id (the value 4294967297 does not fit 32 bits); no sync request "
                               "for it"));
  EXPECT_EQ(RunSettings::Instance().GetFailedSyncRequests(), 1);
  EXPECT_EQ(testdb::ReadFile(outDir_.path() + "/Quorlen_SRV-EAST_20080303_0905_1.csv").find("Wrapped Walter") ==
                std::string::npos,
            false);

  surveytest::Exec(db_, "INSERT INTO ServerConfig VALUES (70000, 'srv-huge', 'Exchange', '6.0')");
  ServerCatalogue catalogue;
  EXPECT_FALSE(LoadServers(catalogue));
  EXPECT_THAT(log.Take(), Contains(::testing::Field(
                              &CapturedLine::text, "Server row 4 ('SRV-HUGE'): cannot read its Id (the value 70000 "
                                                   "is outside the 16-bit range)")));
}

// Requests the database refuses - a read-only database, a commit that fails -
// are counted, are never logged as added, leave out the restart notice and end
// the run with its own exit code.
TEST_P(HostileDb, FailedSyncRequestsEndTheRunWithTheirOwnCode) {
  std::string database;
  if (sqlite()) {
    // The SQLite driver takes the value bare: a read-only open of the file.
    database = "file:" + db_.sqlitePath + "?mode=ro";
  } else if (db_.SqliteData()) {
    // The peer's statement fails as SQL Server's would, and rolls back.
    surveytest::Exec(db_, "CREATE TRIGGER refuse BEFORE INSERT ON SyncRequest BEGIN SELECT RAISE(ABORT, "
                          "'refused'); END");
  } else {
    // Checked at commit: every statement succeeds, the commit does not.
    surveytest::Exec(db_, "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused at "
                          "commit'; END $$ LANGUAGE plpgsql");
    surveytest::Exec(db_, "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON SyncRequest DEFERRABLE INITIALLY "
                          "DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  const ProgramRun run = RunProgram({"-b", "all", "-invokesync"}, database);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.out << run.err;
  const std::string log = LogIn(runDir_);
  EXPECT_THAT(log, HasSubstr("Sync requests failed for 17 of 17 users\r\n"));
  EXPECT_THAT(run.out, HasSubstr("Sync requests failed for 17 of 17 users"));
  EXPECT_THAT(log, Not(HasSubstr("Successfully added sync request")));
  EXPECT_THAT(log, Not(HasSubstr("Please restart")));
  EXPECT_THAT(log, HasSubstr("Summary of results:"));
  EXPECT_TRUE(Requests().empty());
}

// Two runs at once file one request per user: each user's look-up and insert
// hold a lock the other run waits for. A slow insert keeps the first run's
// request open while the second one looks.
TEST_P(HostileDb, OverlappingRunsFileOneRequestPerUser) {
  if (db_.SqliteData()) {
    surveytest::Exec(db_, "CREATE TABLE Slow (x INTEGER)");
    surveytest::Exec(db_, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1500) "
                          "INSERT INTO Slow SELECT x FROM c");
    surveytest::Exec(db_, "CREATE TRIGGER slow BEFORE INSERT ON SyncRequest BEGIN SELECT count(*) FROM Slow a, "
                          "Slow b; END");
  } else {
    surveytest::Exec(db_, "CREATE FUNCTION slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(0.5); RETURN NEW; "
                          "END $$ LANGUAGE plpgsql");
    surveytest::Exec(db_, "CREATE TRIGGER slow BEFORE INSERT ON SyncRequest FOR EACH ROW EXECUTE FUNCTION slow()");
  }
  const Ids users = {1006, 1007, 2002};
  ADOConnectionItem first, second;
  ASSERT_TRUE(first.ConnectToDB(db_.ConnectionText().c_str())) << first.GetLastErrorText();
  ASSERT_TRUE(second.ConnectToDB(db_.ConnectionText().c_str())) << second.GetLastErrorText();
  first.SetCommandTimeout(0);
  second.SetCommandTimeout(0);
  LogCapture log;
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  auto run = [&](ADOConnectionItem* connection) {
    for (int32_t id : users) {
      // Both runs reach each user together.
      const int turn = ++ready;
      while (ready.load() < turn + (turn % 2)) std::this_thread::yield();
      if (!InvokeSyncRequest(*connection, id)) ++failed;
    }
  };
  std::thread other(run, &second);
  run(&first);
  other.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Requests(), users);
  EXPECT_TRUE(Query("SELECT UserConfigId FROM SyncBackupRestore WHERE UserConfigId IN (1006, 1007)").empty());
}

// Output that cannot be written is never a run that ends 0: a log file the
// disk refuses (here: a file size limit) is reported on the standard error
// stream with its own exit code, and a report whose directory is removed
// before it is complete is reported as not written.
TEST_P(HostileDb, OutputThatCannotBeWrittenIsReportedAndNeverEndsZero) {
  if (!sqlite()) GTEST_SKIP() << "output, not the database: SQLite alone";
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // kept across exec
  struct rlimit small = old;
  small.rlim_cur = 16384;  // the reports fit; the log file with its head lines does not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProgramRun run = RunProgram({"-b", "all"});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 3) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("The log file could not be opened or written in full"));
  EXPECT_THAT(run.out, HasSubstr("Processing complete"));

  LogCapture log;
  const std::string gone = outDir_.path() + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  std::string name;
  std::unique_ptr<ReportFile> report = CreateReportFile("SRV1", surveytest::RunStart(), &name);
  ASSERT_TRUE(report);
  ASSERT_GT(std::fputs("Display Name,Username\r\n", report->Stream()), 0);
  ASSERT_EQ(std::system(("rm -rf '" + gone + "'").c_str()), 0);
  EXPECT_FALSE(report->Commit());
  ASSERT_EQ(chdir(outDir_.path().c_str()), 0);
  EXPECT_THAT(log.Texts(), Contains("Cannot write output file (Quorlen_SRV1_20080303_0905_1.csv)."));
}

// A request to stop could not end a long statement: SIGTERM during a query
// of 60 s waited for the database. Now a statement still running about three
// seconds after the first request is cancelled, a second request cancels it
// at once, and the run ends with the first signal's code.
TEST_P(HostileDb, StopRequestCancelsALongStatement) {
  if (db_.kind != "pg") GTEST_SKIP() << "a statement the server holds: PostgreSQL alone";
  surveytest::Exec(db_, "ALTER TABLE ServerConfig RENAME TO ServerConfigRows");
  surveytest::Exec(db_, "CREATE VIEW ServerConfig AS SELECT s.* FROM ServerConfigRows s, pg_sleep(60)");
  struct Case {
    std::vector<int> signals;  // sent 0.3 s apart, once the catalogue query runs
    int code;
    double within;  // seconds from the first request; the query alone takes 60
  };
  const Case cases[] = {{{SIGTERM}, 128 + SIGTERM, 20.0}, {{SIGINT, SIGTERM}, 128 + SIGINT, 20.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TempDir work;
    const std::vector<std::string> env = {"ODBCSYSINI=" + testdb::OdbcDir() + "/pg",
                                          "PGPORT=" + std::to_string(testdb::PgPort())};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(work.path().c_str()) != 0) _exit(120);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      execl(QUORLEN_BINARY, QUORLEN_BINARY, "-n", "127.0.0.1", "-db", db_.pgName.c_str(), "-b", "all", nullptr);
      _exit(121);
    }
    ASSERT_GT(pid, 0);
    close(out[1]);
    // The catalogue query starts once the servers to process are named.
    std::string screen;
    char buffer[4096];
    ssize_t n;
    while (screen.find("Servers to process") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0) {
      screen.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_THAT(screen, HasSubstr("Servers to process"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_EQ(kill(pid, c.signals[i]), 0);
    }
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) screen.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << screen;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << screen;
    EXPECT_LT(seconds, c.within);
    if (c.signals.size() == 1) {
      EXPECT_GE(seconds, 2.5) << "cancelled before the grace";
    }
    EXPECT_THAT(LogIn(work), HasSubstr("Run interrupted by the "));
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, HostileDb, ::testing::Values("sqlite", "pg", "tds"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

// A value that the driver behind "SQL Server" cannot carry is refused before
// anything is sent: the SQLite driver ignores braces, so a ';' in the
// database name loaded a shared library; FreeTDS does not read "}}" back.
TEST(HostileConnection, ValuesADriverCannotCarryAreRefusedBeforeConnecting) {
  if (testdb::OdbcDir().empty()) GTEST_SKIP() << "QUORLEN_ODBC_DIR is not set; write driver lists with scripts/odbc_env.sh";
  TempDir work;
  const std::string db = work.path() + "/cfg.db";
  testdb::CreateSqliteConfigDb(db);
  struct Case {
    const char* driver;
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {"sqlite", {"-db", db + ";LoadExt=" + work.path() + "/evil.so;", "-b", "all"},
       "The database name holds a character that the 'SQL Server' driver cannot take safely (';'); nothing was "
       "sent to it"},
      {"tds", {"-n", "127.0.0.1," + std::to_string(testdb::FreePort()), "-db", "cfg", "-b", "all", "-dbauth",
               "-dbuser", "sa", "-dbpass", "pw};Server=elsewhere"},
       "The password holds a character that the 'SQL Server' driver cannot take safely ('}'); nothing was sent to "
       "it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    TempDir runDir;
    const std::string dir = testdb::OdbcDir() + "/" + c.driver;
    const ProgramRun run = RunQuorlen(runDir.path(), c.args, "",
                                      {"ODBCSYSINI=" + dir, "FREETDSCONF=" + testdb::OdbcDir() + "/tds/freetds.conf"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 255);
    const std::string log = LogIn(runDir);
    EXPECT_THAT(log, HasSubstr(std::string("} ") + c.line + "\r\n"));
    EXPECT_THAT(log, HasSubstr("} Failed to open database connection\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("connection failed")));  // the driver never saw the text
    EXPECT_THAT(run.err, Not(HasSubstr("extension")));
    EXPECT_THAT(log, Not(HasSubstr("Server=elsewhere")));
    EXPECT_EQ(runDir.Entries().size(), 1u);
  }
}

// Every -dbpass value leaves the argument list; the process cannot be dumped
// while it holds the password; the held copy is wiped once connected.
TEST(HostilePassword, BlankedEverywhereWipedAfterConnectAndNeverDumped) {
  TempDir work, odbc;
  std::string cmdline, limits;
  auto look = [&](pid_t pid) {
    cmdline = testdb::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    limits = testdb::ReadFile("/proc/" + std::to_string(pid) + "/limits");
  };
  const ProgramRun run = RunQuorlenAtPrompt(
      work.path(), {"-db", "cfg", "-b", "srv", "-dbauth", "-dbpass", "first-secret", "-DBPASS", "second-secret"},
      {"ODBCSYSINI=" + odbc.path()}, "Login: ", look, "dbo\n\n");
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  ASSERT_THAT(cmdline, HasSubstr(std::string("-DBPASS\0", 8))) << "arguments not read";
  EXPECT_THAT(cmdline, Not(HasSubstr("first-secret")));
  EXPECT_THAT(cmdline, Not(HasSubstr("second-secret")));
  EXPECT_THAT(limits, ::testing::ContainsRegex("Max core file size +0 +0 "));

  const std::string why = testdb::UseDriver("sqlite");
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string db = work.path() + "/cfg.db";
  testdb::CreateSqliteConfigDb(db);
  RunSettings& settings = RunSettings::Instance();
  settings.Reset();
  settings.SetDbServer("localhost");
  settings.SetDbName(db);
  settings.SetDbAuth(true);
  settings.SetDbLogin("sa");
  settings.SetDbPassword("held-secret");
  LogCapture log;
  ASSERT_TRUE(SetupDatabaseConnection());
  EXPECT_EQ(settings.GetDbPassword(), "");
  settings.Reset();
}

// Control characters from the command line or the database cannot forge a
// log line, a console line or a report file name.
TEST(HostileText, ControlCharactersAreEscapedInLogLinesConsoleAndFileNames) {
  {
    LogCapture log;
    // A C1 control (U+0085, a line break to some viewers) and a byte of no
    // UTF-8 sequence (shown as U+FFFD) as well.
    LogMessage(2, "Login: %s", "evil\r\n[10000] (09:05:00.000):{0x1} Database connection opened!\x1b[2J\xC2\x85\xFF");
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "Login: evil\\r\\n[10000] (09:05:00.000):{0x1} Database connection opened!\\x1B[2J\\x85\xEF\xBF\xBD");
  }
  std::string name;
  ASSERT_TRUE(FormatReportFileName("SRV\r\nX\x1b\xff", surveytest::RunStart(), 1, &name));
  EXPECT_EQ(name, "Quorlen_SRV%0D%0AX%1B%FF_20080303_0905_1.csv");

  TempDir work;
  const ProgramRun run = RunQuorlen(work.path(), {"-db", "cfg", "-b", "srv", "-x\r\nforged"});
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_THAT(run.err, HasSubstr("Invalid argument: -x\\r\\nforged. Use -? for more information.\n"));
}

// A request to stop ends the survey at a row boundary without a report that
// looks complete, and the program with 128 + the signal, the terminal restored.
TEST(HostileStop, StopRequestsLeaveNoCutReportAndEndWithTheirCode) {
  const std::string why = testdb::UseDriver("sqlite");
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir dbDir, outDir;
  DemoDb db;
  ASSERT_TRUE(surveytest::MakeDemoDb("sqlite", dbDir.path(), &db).empty());
  char oldCwd[4096];
  ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
  ASSERT_EQ(chdir(outDir.path().c_str()), 0);
  RunSettings& settings = RunSettings::Instance();
  settings.Reset();
  ASSERT_TRUE(settings.OpenConnection(db.ConnectionText().c_str()));
  settings.SetMailStoreType("Exchange");
  struct sigaction old {};
  sigaction(SIGTERM, nullptr, &old);
  ASSERT_TRUE(os::CatchStopRequests());
  raise(SIGTERM);
  LogCapture log;
  const bool finished = RunServerSurvey(*settings.GetConnection(), 1, "SRV-EAST", surveytest::RunStart());
  os::ClearStopRequest();
  sigaction(SIGTERM, &old, nullptr);
  settings.Reset();
  ASSERT_EQ(chdir(oldCwd), 0);
  EXPECT_FALSE(finished);
  EXPECT_THAT(outDir.Entries(), ::testing::ElementsAre("Quorlen_SRV-EAST_20080303_0905_1.csv"));
  EXPECT_EQ(testdb::ReadFile(outDir.path() + "/Quorlen_SRV-EAST_20080303_0905_1.csv"), "");
  EXPECT_THAT(log.Texts(), Contains("Processing of server 'SRV-EAST' was stopped; "
                                    "'Quorlen_SRV-EAST_20080303_0905_1.csv' stays empty"));

  // Through the program on a terminal: terminated at the password prompt,
  // where the terminal shows no echo.
  TempDir work, odbc;
  fflush(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(work.path().c_str()) != 0) _exit(120);
    setenv("ODBCSYSINI", odbc.path().c_str(), 1);
    execl(QUORLEN_BINARY, QUORLEN_BINARY, "-db", "cfg", "-b", "srv", "-dbauth", "-dbuser", "sa", nullptr);
    _exit(121);
  }
  ASSERT_GT(pid, 0);
  std::string screen;
  char buffer[1024];
  ssize_t n = 0;
  bool typed = false;
  while (screen.find("Password: ") == std::string::npos && (n = read(master, buffer, sizeof buffer)) > 0) {
    screen.append(buffer, n);
    if (!typed && screen.find("Login: ") != std::string::npos) {
      ASSERT_EQ(write(master, "\r", 1), 1);  // keeps the login
      typed = true;
    }
  }
  ASSERT_THAT(screen, HasSubstr("Password: "));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  while ((n = read(master, buffer, sizeof buffer)) > 0) screen.append(buffer, n);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE((after.c_lflag & ECHO) && (after.c_lflag & ICANON)) << "terminal left without echo";
  EXPECT_THAT(LogIn(work), HasSubstr("Run interrupted by the terminate signal (15) before it was complete\r\n"));
}

}  // namespace
