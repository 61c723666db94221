// Loading the server catalogue: in process against SQLite, and the
// program's endings when the catalogue cannot be loaded.
#include "app/server_catalogue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include <string>
#include <utility>
#include <vector>

#include "app/run_settings.h"
#include "log/debug_logger.h"
#include "tests/app/driver_run.h"
#include "tests/common/test_db.h"

namespace {

using Records = std::vector<std::pair<int32_t, std::string>>;

// Taking the records also empties the logger's queue, so each call returns just what was logged
// since the one before. Fixture code calls it for that effect alone and drops the result.
Records TakeRecords() {
  Records records;
  for (auto& event : Logger().TakeQueuedForTest()) records.emplace_back(event->level, event->message.Narrow());
  return records;
}

// Settings and logger are shared by the whole process, so both are put back before and after each
// test. The log comparisons below are exact, and one leftover record would break them.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSettings::Instance().Reset();
    Logger().SetRunningForTest(true);
    TakeRecords();
    QUORLEN_USE_DRIVER("sqlite");
    path_ = testdb::MakeTempDir() + "/cfg.db";
    testdb::CreateSqliteConfigDb(path_);
  }
  void TearDown() override {
    Logger().SetRunningForTest(false);
    TakeRecords();
    RunSettings::Instance().Reset();
  }

  // The flag for all servers is set only for the exact text "ALL"; another name is matched against
  // the table. A failed assertion here leaves this helper but not the calling test, which then
  // goes on without a connection.
  void Connect(const std::string& serviceName) {
    RunSettings& s = RunSettings::Instance();
    if (serviceName == "ALL") s.SetAllServers(true);
    s.SetServiceName(serviceName);
    ASSERT_TRUE(s.OpenConnection(testdb::SqliteConnectionText(path_).c_str()));
  }

  // The rows go in out of Id order and in mixed case, so sorting and upper case must come from the
  // loader. Two names differ only in case, and the first two rows have a NULL and an empty mail
  // store type.
  void Seed() {
    testdb::SqliteExec(path_,
                       "INSERT INTO ServerConfig VALUES (3, 'west', 'Notes', '5.1');"
                       "INSERT INTO ServerConfig VALUES (1, 'East', NULL, '5.0');"
                       "INSERT INTO ServerConfig VALUES (2, 'EAST', '', NULL);"
                       "INSERT INTO ServerConfig VALUES (32767, 'big', 'Exchange', '6');");
  }

  std::string path_;
};

TEST_F(Catalogue, AllSelectsEveryServerInIdOrderInUpperCase) {
  Seed();
  Connect("ALL");
  ServerCatalogue catalogue;
  ASSERT_TRUE(LoadServers(catalogue));
  // "East" and "EAST" become the same name but stay two entries, because the Id tells servers
  // apart.
  ServerCatalogue expected = {{1, "EAST"}, {2, "EAST"}, {3, "WEST"}, {32767, "BIG"}};
  EXPECT_EQ(catalogue, expected);
  // The first row in Id order with a mail store type fixes it, even when
  // that row's server is selected or not.
  EXPECT_EQ(RunSettings::Instance().GetMailStoreType(), "Notes");
  Records records = TakeRecords();
  // NULL and the empty string both show as empty brackets in the log.
  Records found = {{4, "Found Service [1] [EAST] [] [5.0]"},
                   {4, "Found Service [2] [EAST] [] []"},
                   {4, "Found Service [3] [WEST] [Notes] [5.1]"},
                   {4, "Found Service [32767] [BIG] [Exchange] [6]"}};
  EXPECT_EQ(records, found);
}

TEST_F(Catalogue, ServiceNameMatchesWithoutRegardToCase) {
  Seed();
  Connect("EAST");
  ServerCatalogue catalogue;
  ASSERT_TRUE(LoadServers(catalogue));
  EXPECT_EQ(catalogue, (ServerCatalogue{{1, "EAST"}, {2, "EAST"}}));
  // Neither selected server has a mail store type: row 1 holds NULL and row 2 is empty. "Notes"
  // comes from row 3, WEST, so the loader must read on through rows it does not select.
  EXPECT_EQ(RunSettings::Instance().GetMailStoreType(), "Notes");
}

TEST_F(Catalogue, NoMatchingServerFails) {
  Seed();
  Connect("NORTH");
  ServerCatalogue catalogue;
  EXPECT_FALSE(LoadServers(catalogue));
  EXPECT_TRUE(catalogue.empty());
  // The failure message is the only record, so rows that do not match leave no "Found Service"
  // line.
  EXPECT_EQ(TakeRecords(), (Records{{4, "Unable to load server information for 'NORTH'"}}));
}

// Without Seed the table exists but has no rows. That ends like a name without a match and not
// like a failed query.
TEST_F(Catalogue, EmptyTableFails) {
  Connect("ALL");
  ServerCatalogue catalogue;
  EXPECT_FALSE(LoadServers(catalogue));
  EXPECT_EQ(TakeRecords(), (Records{{4, "Unable to load server information for 'ALL'"}}));
}

TEST_F(Catalogue, FailedQueryLogsTheConnectionsError) {
  testdb::SqliteExec(path_, "DROP TABLE ServerConfig;");
  Connect("ALL");
  ServerCatalogue catalogue;
  EXPECT_FALSE(LoadServers(catalogue));
  // The loader's own message comes first, then the connection's error with the full statement,
  // then the driver's words. The statement is compared as text, so a change to its columns or its
  // order has to be made here too.
  Records expected = {{1, "Could not load server information."},
                      {1, "Error: [ADOConnectionItem::ExecuteSQL(): Could not execute SQL Command \"SELECT Id,"
                          "ServiceName,MailStoreType,ORVVersion from ServerConfig ORDER BY Id\".]"},
                      {1, "Database driver said (SQLSTATE HY000, native error 1): [SQLite]no such table: "
                          "ServerConfig (1)"}};
  EXPECT_EQ(TakeRecords(), expected);
}

// --- Through the built program ---

class CatalogueProgram : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests need no check of their own for
  // the driver lists.
  void SetUp() override {
    if (testdb::OdbcDir().empty()) GTEST_SKIP() << "QUORLEN_ODBC_DIR is not set; write driver lists with scripts/odbc_env.sh";
    db_ = work_.path() + "/cfg.db";
    testdb::CreateSqliteConfigDb(db_);
  }
  // The environment points the ODBC driver manager at the SQLite driver list, so the program does
  // not depend on the drivers set up on the machine. The extra arguments follow the database
  // argument.
  ProgramRun Run(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-db", db_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string dir = testdb::OdbcDir() + "/sqlite";
    return RunQuorlen(work_.path(), args, "", {"ODBCSYSINI=" + dir, "ODBCINI=" + dir + "/odbc.ini"});
  }
  // A fatal assertion cannot be used in a function that returns a value, so a missing log is
  // recorded as a failure and an empty text is returned.
  std::string Log() {
    for (const auto& name : work_.Entries()) {
      if (name.rfind("Quorlen_Log_", 0) == 0) return testdb::ReadFile(work_.path() + "/" + name);
    }
    ADD_FAILURE() << "no log file";
    return "";
  }
  static void ExpectExit255(const ProgramRun& run) {
    // The exit code has a meaning only if the program ended by itself, so a death by signal is
    // ruled out first.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 255) << run.out << run.err;
  }
  TempDir work_;
  std::string db_;
};

TEST_F(CatalogueProgram, UnknownServiceNameEndsTheRun) {
  testdb::SqliteExec(db_, "INSERT INTO ServerConfig VALUES (1, 'alpha', 'Exchange', '5');");
  ProgramRun run = Run({"-b", "nosuch"});
  ExpectExit255(run);
  std::string log = Log();
  // The name was given in lower case and is reported in upper case. Log lines end in CR LF while
  // the console gets a plain LF, as the checks for the known servers show.
  EXPECT_NE(log.find("Unable to load server information for 'NOSUCH'\r\n"), std::string::npos);
  EXPECT_NE(log.find("Could not load server information for 'NOSUCH'\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("Could not load server information for 'NOSUCH'"), std::string::npos);
  // The names that do exist follow, in the log and on the console.
  EXPECT_NE(log.find("Known servers: ALPHA\r\n"), std::string::npos) << log;
  EXPECT_NE(run.out.find("Known servers: ALPHA\n"), std::string::npos);
}

TEST_F(CatalogueProgram, EmptyCatalogueEndsTheRun) {
  ProgramRun run = Run({"-b", "all"});
  ExpectExit255(run);
  std::string log = Log();
  EXPECT_NE(log.find("Servers to process: ALL\r\n"), std::string::npos);
  EXPECT_NE(log.find("Unable to load server information for 'ALL'\r\n"), std::string::npos);
  // For "all" the closing message names no server, unlike the run with an unknown name.
  EXPECT_NE(log.find("Error loading servers\r\n"), std::string::npos);
}

TEST_F(CatalogueProgram, MissingServerTableEndsTheRun) {
  testdb::SqliteExec(db_, "DROP TABLE ServerConfig;");
  ProgramRun run = Run({"-b", "all"});
  ExpectExit255(run);
  std::string log = Log();
  EXPECT_NE(log.find("Could not load server information.\r\n"), std::string::npos);
  EXPECT_NE(log.find("Error: [ADOConnectionItem::ExecuteSQL(): Could not execute SQL Command \"SELECT Id,ServiceName,"
                     "MailStoreType,ORVVersion from ServerConfig ORDER BY Id\".]\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("Error loading servers\r\n"), std::string::npos);
}

TEST_F(CatalogueProgram, OutputDirectoryThatIsAPlainFileEndsAfterTheCatalogue) {
  testdb::SqliteExec(db_, "INSERT INTO ServerConfig VALUES (1, 'alpha', 'Exchange', '5');");
  std::string file = work_.path() + "/plain.txt";
  { std::ofstream(file) << "x"; }
  ProgramRun run = Run({"-b", "alpha", "-OL", file});
  ExpectExit255(run);
  std::string log = Log();
  // The catalogue line is expected before the refusal, which shows that the output directory is
  // opened only after the servers are loaded.
  size_t found = log.find("Found Service [1] [ALPHA] [Exchange] [5]\r\n");
  size_t refused = log.find("Unable to open directory '" + file + "'\r\n");
  EXPECT_NE(found, std::string::npos);
  // This one must be fatal: npos is the largest value, so the comparison below would hold even if
  // the refusal were missing from the log.
  ASSERT_NE(refused, std::string::npos);
  EXPECT_LT(found, refused);
  EXPECT_EQ(log.find("Processing server"), std::string::npos);
}

}  // namespace
