// Opening the run's database connection from the Run settings: in process
// (log records read from the logger's queue) and through the built program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/connection_setup.h"
#include "app/run_settings.h"
#include "db/ado_connection_item.h"
#include "db/driver_connection_rules.h"
#include "log/debug_logger.h"
#include "tests/app/driver_run.h"
#include "tests/common/test_db.h"

namespace {

using Records = std::vector<std::pair<int32_t, std::string>>;

// The same text is expected for a SQLite file that cannot be opened and for a login that
// PostgreSQL refuses, so it must stay free of anything specific to one driver.
constexpr char kConnectFailed[] =
    "...connection failed (ADOConnectionItem::ConnectToDB(): COM Error 0x80004005 - Cannot connect to database: "
    "Cannot open database).";

// Taking empties the queue: a second call returns only what was logged since the first. The
// fixtures also call it just to discard records.
Records TakeRecords() {
  Records records;
  for (auto& event : Logger().TakeQueuedForTest()) records.emplace_back(event->level, event->message.Narrow());
  return records;
}

// Level and whole text must both match; a record that merely contains the text does not count.
bool Holds(const Records& records, int32_t level, const std::string& text) {
  for (const auto& r : records) {
    if (r.first == level && r.second == text) return true;
  }
  return false;
}

// Fails when any record contains `secret`.
void ExpectNowhere(const Records& records, const std::string& secret) {
  // A non-fatal check, so one run shows each record that gives the text away.
  for (const auto& r : records) EXPECT_EQ(r.second.find(secret), std::string::npos) << r.second;
}

// The settings and the logger are shared by the whole process. Both are put back before and after
// each test, so that no setting, connection or queued record of one test reaches the next.
class SetupInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSettings::Instance().Reset();
    Logger().SetRunningForTest(true);
    TakeRecords();
  }
  void TearDown() override {
    Logger().SetRunningForTest(false);
    TakeRecords();
    RunSettings::Instance().Reset();
  }
};

class SqliteSetup : public SetupInProcess {
 protected:
  void SetUp() override {
    // Must come first: its Reset would otherwise wipe the server and database name set below.
    SetupInProcess::SetUp();
    QUORLEN_USE_DRIVER("sqlite");
    dir_ = testdb::MakeTempDir();
    path_ = dir_ + "/cfg.db";
    testdb::CreateSqliteConfigDb(path_);
    RunSettings& s = RunSettings::Instance();
    s.SetDbServer("localhost");
    // With the SQLite driver the database name is the path of the file to open.
    s.SetDbName(path_);
  }
  std::string dir_;
  std::string path_;
};

TEST_F(SqliteSetup, WindowsAuthenticationLogsServerDatabaseAndKind) {
  ASSERT_TRUE(SetupDatabaseConnection());
  Records records = TakeRecords();
  // The whole list is compared, so an extra, missing or reordered record fails the test. Windows
  // authentication has no DBMS type line, unlike the database authentication case below.
  Records expected = {{2, "Connect to database server: localhost"},
                      {2, "Database name: " + path_},
                      {4, "Authentication Type: Windows Authentication"},
                      {2, "Database connection opened!"}};
  EXPECT_EQ(records, expected);
  ADOConnectionItem* connection = RunSettings::Instance().GetConnection();
  // Ends the test here, since the next lines use the pointer.
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->ValidateConnection());
  EXPECT_EQ(connection->GetCommandTimeout(), 0);
}

TEST_F(SqliteSetup, DatabaseAuthenticationWithEmptyPasswordStillConnects) {
  // Only the login is set; the password stays as Reset left it, and that must not stop the
  // connect.
  RunSettings::Instance().SetDbAuth(true);
  RunSettings::Instance().SetDbLogin("sa");
  ASSERT_TRUE(SetupDatabaseConnection());
  Records records = TakeRecords();
  Records expected = {{2, "Connect to database server: localhost"},
                      {2, "Database name: " + path_},
                      {4, "Authentication Type: Database Authentication"},
                      {4, "DBMS Type: SQL"},
                      {2, "Database connection opened!"}};
  EXPECT_EQ(records, expected);
}

TEST_F(SqliteSetup, FailedConnectLogsTheReasonAndHoldsNoConnection) {
  // SQLite can create a missing file but not the directories above it, so this open has to fail.
  RunSettings::Instance().SetDbName(dir_ + "/no/such/dir/cfg.db");
  EXPECT_FALSE(SetupDatabaseConnection());
  Records records = TakeRecords();
  EXPECT_TRUE(Holds(records, 4, kConnectFailed));
  // The reason is logged at level 4 first; the plain failure line at level 1 closes the sequence.
  EXPECT_EQ(records.back(), (std::pair<int32_t, std::string>(1, "Failed to open database connection")));
  EXPECT_FALSE(Holds(records, 2, "Database connection opened!"));
  EXPECT_EQ(RunSettings::Instance().GetConnection(), nullptr);
}

TEST_F(SqliteSetup, ValuesCannotAddKeywordsToTheConnectionText) {
  // Unquoted, the driver would take the first Database= and open the file.
  RunSettings::Instance().SetDbName(path_ + ";Database=" + dir_ + "/no/such/dir/x.db");
  // Kept as one value, the name is a path below a directory that does not exist, so the open
  // fails. Success would mean that the text was split at the semicolon and the good file before it
  // was opened.
  EXPECT_FALSE(SetupDatabaseConnection());
  EXPECT_EQ(RunSettings::Instance().GetConnection(), nullptr);
}

TEST_F(SqliteSetup, TooLongConnectionTextIsRefusedNotCut) {
  RunSettings& s = RunSettings::Instance();
  s.SetDbAuth(true);
  s.SetDbLogin("sa");
  // 3 + 1100 = 1103 characters: the password alone is past the limit of 1023, however short the
  // temporary path is.
  std::string password = "pw-" + std::string(1100, 'q');
  s.SetDbPassword(password);
  EXPECT_FALSE(SetupDatabaseConnection());
  Records records = TakeRecords();
  ASSERT_GE(records.size(), 2u);
  // The reason stands just before the closing failure line, and here both are at level 1.
  EXPECT_EQ(records[records.size() - 2].first, 1);
  EXPECT_NE(records[records.size() - 2].second.find("exceed 1023 characters"), std::string::npos);
  EXPECT_EQ(records.back(), (std::pair<int32_t, std::string>(1, "Failed to open database connection")));
  // Looks for the start of the password, so a shortened copy of it in a record is found as well.
  ExpectNowhere(records, "pw-qqq");
  EXPECT_EQ(s.GetConnection(), nullptr);

  // One character less than the room still fits and connects.
  std::string fits = "Driver={SQL Server};Server=localhost;Database=" + path_ + ";uid=sa;pwd=" +
                     DriverConnectionRules("SQL Server").Trailer();
  // Fills the text to exactly 1023 characters: if the rest takes 150, the password gets 873. The
  // sum must match the text that the setup builds, including its trailer, and the rest must stay
  // below 1023 or the unsigned subtraction wraps.
  s.SetDbPassword(std::string(1023 - fits.size(), 'q'));
  // Can succeed only because the refused attempt above left no connection behind.
  EXPECT_TRUE(SetupDatabaseConnection());
}

TEST_F(SqliteSetup, OpenConnectionRefusesNullTextAndASecondConnection) {
  RunSettings& s = RunSettings::Instance();
  EXPECT_FALSE(s.OpenConnection(nullptr));
  std::string text = testdb::SqliteConnectionText(path_);
  EXPECT_TRUE(s.OpenConnection(text.c_str()));
  ADOConnectionItem* first = s.GetConnection();
  // A second open is refused even with the same text, and the connection already held stays the
  // current one.
  EXPECT_FALSE(s.OpenConnection(text.c_str()));
  EXPECT_EQ(s.GetConnection(), first);
  // These opens and refusals log nothing themselves; the records seen in the other tests come with
  // SetupDatabaseConnection.
  EXPECT_TRUE(TakeRecords().empty());
}

class PgSetup : public SetupInProcess {
 protected:
  void SetUp() override {
    SetupInProcess::SetUp();
    QUORLEN_REQUIRE_PG();
    QUORLEN_USE_DRIVER("pg");
    // The run settings have no field for a port, so the test server's port reaches the PostgreSQL
    // client library through the environment.
    setenv("PGPORT", std::to_string(testdb::PgPort()).c_str(), 1);
    RunSettings& s = RunSettings::Instance();
    s.SetDbServer("127.0.0.1");
    s.SetDbName("postgres");
  }
};

TEST_F(PgSetup, PasswordWithSemicolonIsOrdinaryAndNeverLogged) {
  RunSettings& s = RunSettings::Instance();
  s.SetDbAuth(true);
  s.SetDbLogin(testdb::kPgPasswordUser);
  s.SetDbPassword(testdb::kPgPassword);
  ASSERT_TRUE(SetupDatabaseConnection());
  Records records = TakeRecords();
  EXPECT_TRUE(Holds(records, 2, "Database connection opened!"));
  ExpectNowhere(records, testdb::kPgPassword);
  // The connection text begins with this keyword, so finding it would show that the text itself
  // was logged.
  ExpectNowhere(records, "Driver=");
  // The second attempt must start without the first connection, since an open one makes
  // OpenConnection refuse. The settings go with it and are given again.
  s.Reset();

  s.SetDbServer("127.0.0.1");
  s.SetDbName("postgres");
  s.SetDbAuth(true);
  s.SetDbLogin(testdb::kPgPasswordUser);
  // A password the server must refuse. It takes the failure path, where the error text could carry
  // the password into the log.
  s.SetDbPassword("quorlen pw;2");
  EXPECT_FALSE(SetupDatabaseConnection());
  records = TakeRecords();
  EXPECT_TRUE(Holds(records, 4, kConnectFailed));
  ExpectNowhere(records, "quorlen pw;2");
}

TEST_F(PgSetup, WindowsAuthenticationConnects) {
  ASSERT_TRUE(SetupDatabaseConnection());
  EXPECT_TRUE(Holds(TakeRecords(), 2, "Database connection opened!"));
}

// --- Through the built program ---

std::string LogOf(const TempDir& dir) {
  // Takes the first entry with the prefix, so a test should run the program once per directory.
  for (const auto& name : dir.Entries()) {
    if (name.rfind("Quorlen_Log_", 0) == 0) return testdb::ReadFile(dir.path() + "/" + name);
  }
  // Recorded as a failure here because the empty string returned would satisfy the checks that a
  // text is absent from the log.
  ADD_FAILURE() << "no log file in " << dir.path();
  return "";
}

class SetupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testdb::OdbcDir().empty()) GTEST_SKIP() << "QUORLEN_ODBC_DIR is not set; write driver lists with scripts/odbc_env.sh";
  }
  // The kind picks the directory with the driver list, "sqlite" or "tds"; the FreeTDS file is the
  // same for both. The variables are handed to the program being run.
  std::vector<std::string> Env(const std::string& kind) {
    std::string dir = testdb::OdbcDir() + "/" + kind;
    return {"ODBCSYSINI=" + dir, "ODBCINI=" + dir + "/odbc.ini", "FREETDSCONF=" + testdb::OdbcDir() + "/tds/freetds.conf"};
  }
  TempDir work_;
};

TEST_F(SetupProgram, GoodConnectionLogsItsLinesAndNeverTheConnectionText) {
  std::string db = work_.path() + "/cfg.db";
  testdb::CreateSqliteConfigDb(db);
  // The service name given with -b must exist in the database for the run to end with 0.
  testdb::SqliteExec(db, "INSERT INTO ServerConfig VALUES (1, 'alpha', 'Exchange', '5.0.1');");
  ProgramRun run = RunQuorlen(work_.path(), {"-n", "localhost", "-db", db, "-b", "alpha", "-dbauth", "-dbuser", "sa",
                                             "-dbpass", "pw secret=1"},
                              "", Env("sqlite"));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
  std::string log = LogOf(work_);
  for (const char* line : {"Connect to database server: localhost\r\n", "Authentication Type: Database Authentication\r\n",
                           "DBMS Type: SQL\r\n", "Database connection opened!\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(log.find("Database name: " + db + "\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("Database connection opened!"), std::string::npos);
  // The console, the error output and the log are separate ways out, so each is searched for the
  // password and for the connection text.
  for (const std::string* text : {&run.out, &run.err, &log}) {
    EXPECT_EQ(text->find("pw secret=1"), std::string::npos);
    EXPECT_EQ(text->find("Driver="), std::string::npos);
  }
}

TEST_F(SetupProgram, UnreachableServerThroughFreeTdsEndsAtOnce) {
  // The port follows the host after a comma, as SQL Server clients write it. Nothing should listen
  // there, so the connect is refused.
  std::string server = "127.0.0.1," + std::to_string(testdb::FreePort());
  // A steady clock, so that a change of the system time cannot alter the measured span.
  auto started = std::chrono::steady_clock::now();
  ProgramRun run = RunQuorlen(work_.path(), {"-n", server, "-db", "cfg", "-b", "all"}, "", Env("tds"));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(WIFEXITED(run.status));
  // A failed connection ends with 255, whereas a refused command line ends with 1.
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  std::string log = LogOf(work_);
  EXPECT_NE(log.find("Connect to database server: " + server + "\r\n"), std::string::npos);
  // Stops at the error code and leaves the driver's own wording after it open.
  EXPECT_NE(log.find("..connection failed (ADOConnectionItem::ConnectToDB(): COM Error 0x80004005"), std::string::npos);
  EXPECT_NE(log.find("Failed to open database connection\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("Failed to open database connection"), std::string::npos);
  EXPECT_EQ(log.find("Database connection opened!"), std::string::npos);
  // A refused TCP connect fails at once, far inside the login timeout.
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
