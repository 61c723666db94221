// The built program's console and output files as an administrator meets
// them: the progress line on a terminal (and nowhere else), a console that
// goes away, report names too long for the file system, the reasons of file
// errors, the known servers after a name not found, an empty database name
// with the SQLite driver and the count of synchronisation requests.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/driver_run.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_db.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string LogIn(const TempDir& dir) {
  for (const auto& name : dir.Entries()) {
    if (name.rfind("Quorlen_Log_", 0) == 0) return testdb::ReadFile(dir.File(name));
  }
  ADD_FAILURE() << "no log file in " << dir.path();
  return "";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The demo database on SQLite, runs of the program in a directory of their own.
class ConsoleOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = surveytest::MakeDemoDb("sqlite", dbDir_.path(), &db_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(HasFailure());
  }

  std::vector<std::string> Env() const { return {"ODBCSYSINI=" + testdb::OdbcDir() + "/sqlite"}; }

  ProgramRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-db", db_.sqlitePath});
    return RunQuorlen(runDir_.path(), args, "", Env());
  }

  TempDir dbDir_;
  TempDir runDir_;
  surveytest::DemoDb db_;
};

// Runs the program on a pseudo-terminal and returns everything the terminal
// received; *status as waitpid reports it.
std::string RunOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, int* status) {
  fflush(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv = {const_cast<char*>(QUORLEN_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORLEN_BINARY, argv.data());
    _exit(121);
  }
  std::string screen;
  if (pid < 0) return screen;
  char buffer[4096];
  ssize_t n;
  // EIO once the program has ended and the terminal has no writer left.
  while ((n = read(master, buffer, sizeof buffer)) > 0) screen.append(buffer, static_cast<size_t>(n));
  close(master);
  waitpid(pid, status, 0);
  return screen;
}

// A server of 1,000,000 users takes the program more than a second to read,
// so the progress line shows on a terminal; redirected, the same run prints
// the same lines without a byte of it, and the log never holds it.
TEST_F(ConsoleOutput, ProgressLineOnATerminalOnly) {
  testdb::SqliteExec(db_.sqlitePath,
                     "BEGIN;"
                     "INSERT INTO ServerConfig (Id, ServiceName, MailStoreType, ORVVersion) "
                     "VALUES (9, 'Big', 'Exchange', '4.2.2.1');"
                     "WITH RECURSIVE n(i) AS (SELECT 100000 UNION ALL SELECT i + 1 FROM n WHERE i < 1099999) "
                     "INSERT INTO UserConfig (Id, ServerConfigId, DisplayName, Username, MailboxSMTPAddr) "
                     "SELECT i, 9, 'U' || i, 'u' || i, '' FROM n;"
                     "INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer) "
                     "SELECT Id, '4.2.2.1', '5.1' FROM UserConfig WHERE ServerConfigId = 9;"
                     "CREATE INDEX Summary_User ON SyncDeviceMgmtSummary (UserConfigId);"
                     "COMMIT;");
  int status = -1;
  const std::string screen = RunOnTerminal(runDir_.path(), {"-db", db_.sqlitePath, "-b", "big"}, Env(), &status);
  ASSERT_TRUE(WIFEXITED(status)) << screen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  // Drawn in place, each time from the line's start, with the count rising.
  const std::regex progress("\rReading server 'BIG': ([0-9]+) users so far");
  std::vector<long> counts;
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), progress); it != std::sregex_iterator(); ++it) {
    counts.push_back(std::stol((*it)[1]));
  }
  ASSERT_FALSE(counts.empty()) << screen;
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_LT(counts.back(), 1000000);
  // Cleared before the next line: that line starts at the terminal's left
  // edge on a blanked line, and no line carries the progress text.
  const size_t completed = screen.find("Completed processing server 'BIG'");
  ASSERT_NE(completed, std::string::npos);
  const size_t lineStart = screen.rfind('[', completed);
  ASSERT_NE(lineStart, std::string::npos);
  ASSERT_GT(lineStart, 0u);
  EXPECT_EQ(screen[lineStart - 1], '\r') << "the line after the progress does not start at the left edge";
  const size_t lastDraw = screen.rfind("Reading server", lineStart);
  ASSERT_NE(lastDraw, std::string::npos);
  const std::string between = screen.substr(lastDraw, lineStart - lastDraw);
  EXPECT_NE(between.find("\r "), std::string::npos) << "the progress is not blanked: " << between;
  EXPECT_THAT(LogIn(runDir_), Not(HasSubstr("Reading server")));

  TempDir again;
  const ProgramRun piped = RunQuorlen(again.path(), {"-db", db_.sqlitePath, "-b", "big"}, "", Env());
  ASSERT_TRUE(WIFEXITED(piped.status));
  EXPECT_EQ(WEXITSTATUS(piped.status), 0);
  EXPECT_THAT(piped.out, AllOf(HasSubstr("Completed processing server 'BIG'"), Not(HasSubstr("Reading server"))));
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
}

// A console that goes away (a pipe read by `head -1`) killed the run with
// SIGPIPE, leaving a temporary report and an empty one under its final
// name. Now the run goes on, says so once in the log and ends with code 3.
TEST_F(ConsoleOutput, ConsoleThatGoesAwayEndsWithCodeThreeAndCompleteReports) {
  const std::vector<std::string> env = Env();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(runDir_.path().c_str()) != 0) _exit(120);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    // The reader is gone before the first line; SIGPIPE as a shell leaves it.
    signal(SIGPIPE, SIG_DFL);
    execl(QUORLEN_BINARY, QUORLEN_BINARY, "-db", db_.sqlitePath.c_str(), "-b", "all", nullptr);
    _exit(121);
  }
  ASSERT_GT(pid, 0);
  close(out[0]);
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string log = LogIn(runDir_);
  EXPECT_EQ(Count(log, "The console (standard output) was lost (Broken pipe); the run goes on and writes its "
                       "lines to the log file only\r\n"),
            1u)
      << log;
  EXPECT_THAT(log, AllOf(HasSubstr("Processing complete"), HasSubstr("Summary page written"))) << log;
  for (const auto& name : runDir_.Entries()) EXPECT_EQ(name.find("Quorlen_partial_"), std::string::npos) << name;
}

// A service name of 240 letters made a report name the file system refuses:
// the run ended there and later servers were never surveyed.
TEST_F(ConsoleOutput, ServerWithALongNameIsSurveyedUnderAShortenedName) {
  const std::string longName(240, 'L');
  testdb::SqliteExec(db_.sqlitePath, "UPDATE ServerConfig SET ServiceName = '" + longName + "' WHERE Id = 1");
  const ProgramRun run = Run({"-b", "all"});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
  std::vector<std::string> reports;
  for (const auto& name : runDir_.Entries()) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) reports.push_back(name);
  }
  ASSERT_EQ(reports.size(), 3u) << run.out;
  const std::regex shortened("Quorlen_L+~[0-9A-F]{8}_[0-9]{8}_[0-9]{4}_1\\.csv");
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [&](const std::string& n) { return std::regex_match(n, shortened) && n.size() == 255; }),
            1)
      << ::testing::PrintToString(reports);
  EXPECT_THAT(run.out, HasSubstr("The report name for '" + longName +
                                 "' is longer than the file system takes (255 bytes); it is shortened"));
  EXPECT_THAT(run.out, HasSubstr("Processing complete"));
}

// File errors keep their line and add the full path and the system's reason.
TEST_F(ConsoleOutput, FileErrorsGiveTheFullPathAndTheReason) {
  const std::string missing = runDir_.File("no/such/dir");
  const ProgramRun run = Run({"-b", "all", "-OL", missing});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_THAT(run.out, HasSubstr("Could not create output path '" + missing + "'\n"));
  EXPECT_THAT(run.out, HasSubstr("Full path '" + missing + "': No such file or directory\n"));

}

// -b NOPE now shows which servers exist; the -invokesync count has its line.
TEST_F(ConsoleOutput, KnownServersAndSyncRequestCount) {
  const ProgramRun unknown = Run({"-b", "nope"});
  ASSERT_TRUE(WIFEXITED(unknown.status));
  EXPECT_EQ(WEXITSTATUS(unknown.status), 255);
  EXPECT_THAT(unknown.out, HasSubstr("Could not load server information for 'NOPE'\n"));
  EXPECT_THAT(unknown.out, HasSubstr("Known servers: SRV-EAST, SRV-WEST, MAIL/ACME\n"));

  const ProgramRun sync = Run({"-b", "all", "-invokesync"});
  ASSERT_TRUE(WIFEXITED(sync.status));
  EXPECT_EQ(WEXITSTATUS(sync.status), 0) << sync.out;
  EXPECT_THAT(sync.out, HasSubstr("Note: The '-invokesync' option was enabled.\n"));
  EXPECT_THAT(sync.out, HasSubstr("Sync requests filed: 17, failed: 0\n"));
}

// With the SQLite driver as "SQL Server", -db "" created a database file
// named after the whole connection text; it is refused before anything runs.
TEST_F(ConsoleOutput, EmptyDatabaseNameIsRefusedWithTheSqliteDriver) {
  const ProgramRun run = RunQuorlen(runDir_.path(), {"-db", "", "-b", "all"}, "", Env());
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_THAT(run.err, HasSubstr("Database name ('-db') is empty: the driver registered as 'SQL Server' would create "
                                 "a new database file named after the connection text. Name the database file with "
                                 "'-db'.\n"));
  EXPECT_TRUE(runDir_.Entries().empty()) << ::testing::PrintToString(runDir_.Entries());
}

}  // namespace
