// The production path, through the built program and the run's own code:
// FreeTDS registered as "SQL Server" exactly as the README tells an
// administrator, talking to the TDS test peer on loopback. What the peer
// recorded of each login and statement is what reached the "server".
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_settings.h"
#include "app/sync_request.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "tests/app/driver_run.h"
#include "tests/common/log_capture.h"
#include "tests/common/tds_peer.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_db.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;


class SqlServerPath : public ::testing::Test {
 protected:
  void SetUp() override { QUORLEN_USE_DRIVER("tds"); }

  // Starts a peer over a fresh copy of the demo database.
  std::unique_ptr<testdb::TdsPeer> StartPeer(testdb::TdsPeerOptions options = {}) {
    dirs_.push_back(std::make_unique<TempDir>());
    options.database = testdb::CopyDatabase(testdb::DemoSqliteFile(), dirs_.back()->path());
    auto peer = std::make_unique<testdb::TdsPeer>(options);
    EXPECT_TRUE(peer->ok());
    return peer;
  }

  std::vector<std::string> Env() const {
    const std::string dir = testdb::OdbcDir() + "/tds";
    return {"ODBCSYSINI=" + dir, "ODBCINI=" + dir + "/odbc.ini", "FREETDSCONF=" + dir + "/freetds.conf"};
  }

  ProgramRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    TempDir dir;
    return RunQuorlen(dir.path(), args, "", env);
  }

  static int ExitCode(const ProgramRun& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

  // The peers' databases, kept until the test ends.
  std::vector<std::unique_ptr<TempDir>> dirs_;
};

// Every value reaches the server byte for byte, however it must be quoted in
// the connection text, also at the text's end, where FreeTDS once kept the
// closing brace of a braced password.
TEST_F(SqlServerPath, AwkwardValuesReachTheServerAsTyped) {
  struct Case {
    std::string database, login, password;
  } cases[] = {
      {"cfg", "sa", "pw;x"},
      {"cfg", "sa", "pw;"},
      {"cfg", "sa", "{pw"},
      {"cfg", "sa", "p=w"},
      {"cfg", "sa", " lead"},
      {"cfg", "sa", "trail "},
      {"cfg", "sa", "p\xC3\xA4ss\xE2\x82\xAC"},
      {"cfg;x", "user=1", "plain"},
      {" cfg ", "{user", "pw"},
      {"\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x84\xD0\xB8\xD0\xB3", "J\xC3\xBCrgen", "; ={"},
  };
  auto peer = StartPeer();
  size_t logins = 0;
  for (const Case& c : cases) {
    const ProgramRun run = Run({"-n", peer->server(), "-db", c.database, "-b", "all", "-dbauth", "-dbuser", c.login,
                                "-dbpass", c.password},
                               Env());
    EXPECT_EQ(ExitCode(run), 0) << c.password << "\n" << run.out;
    const std::vector<testdb::PeerEvent> seen = peer->Events("login");
    ASSERT_EQ(seen.size(), logins + 1) << c.password;
    const testdb::PeerEvent& login = seen.back();
    EXPECT_EQ(login.at("database"), c.database);
    EXPECT_EQ(login.at("user"), c.login);
    EXPECT_EQ(login.at("password"), c.password);
    logins = seen.size();
  }
}

// A "}" that FreeTDS cannot read back inside braces is refused before
// anything is sent, with a line that names the value, never its text.
TEST_F(SqlServerPath, ValueTheDriverCannotCarryIsRefusedBeforeConnecting) {
  auto peer = StartPeer();
  const ProgramRun run =
      Run({"-n", peer->server(), "-db", "cfg", "-b", "all", "-dbauth", "-dbuser", "sa", "-dbpass", "a}b;c"}, Env());
  EXPECT_EQ(ExitCode(run), 255);
  EXPECT_THAT(run.out, HasSubstr("The password holds a character that the 'SQL Server' driver cannot take safely "
                                 "('}'); nothing was sent to it"));
  EXPECT_THAT(run.out, Not(HasSubstr("a}b")));
  EXPECT_TRUE(peer->Events("connect").empty());
}

// The program pins TDS 7.4: every login is a TDS 7.4 one, and a server that
// never answers costs one connection and the login timeout, never a second
// try with an older protocol that would send the password in clear text.
TEST_F(SqlServerPath, OneProtocolVersionAndABoundedWaitForASilentServer) {
  auto peer = StartPeer();
  ASSERT_EQ(ExitCode(Run({"-n", peer->server(), "-db", "cfg", "-b", "all", "-dbauth", "-dbuser", "sa", "-dbpass",
                          "pw"},
                         Env())),
            0);
  ASSERT_FALSE(peer->Events("login").empty());
  for (const auto& login : peer->Events("login")) EXPECT_EQ(login.at("tds_version"), "7.4");

  testdb::TdsPeerOptions silent;
  silent.fault = "silent";
  auto quiet = StartPeer(silent);
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run =
      Run({"-n", quiet->server(), "-db", "cfg", "-b", "all", "-dbauth", "-dbuser", "sa", "-dbpass", "pw"}, Env());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(ExitCode(run), 255);
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(quiet->Events("connect").size(), 1u);
  EXPECT_TRUE(quiet->Events("login").empty());
}

// With FreeTDS's default the login travels under TLS whenever the server
// offers encryption, never in clear text.
TEST_F(SqlServerPath, LoginIsEncryptedWheneverTheServerOffersIt) {
  testdb::TdsPeerOptions options;
  options.encryption = "off";  // the server encrypts the login only
  auto peer = StartPeer(options);
  ASSERT_EQ(ExitCode(Run({"-n", peer->server(), "-db", "cfg", "-b", "all", "-dbauth", "-dbuser", "sa", "-dbpass",
                          "pw"},
                         Env())),
            0);
  const auto logins = peer->Events("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].at("encrypted"), "1");
  EXPECT_EQ(logins[0].at("password"), "pw");
}

// As the README tells an administrator: a bare -n names a server section of
// freetds.conf, which can require encryption with a checked certificate.
// FreeTDS then refuses a server that does not encrypt and a certificate the
// named authority did not sign.
TEST_F(SqlServerPath, ServerSectionRequiresEncryptionWithACheckedCertificate) {
  testdb::TdsPeerOptions tls;
  tls.encryption = "on";
  auto peer = StartPeer(tls);
  auto stranger = StartPeer(tls);  // signed by itself, not by the authority named below
  auto plain = StartPeer();        // offers no encryption at all
  TempDir conf;
  std::ofstream(conf.File("freetds.conf"))
      << "[global]\n"
      << "[configdb]\n\thost = localhost\n\tport = " << peer->port()
      << "\n\tencryption = require\n\tca file = " << peer->certificate()
      << "\n\tcheck certificate hostname = yes\n"
      << "[stranger]\n\thost = localhost\n\tport = " << stranger->port()
      << "\n\tencryption = require\n\tca file = " << peer->certificate() << "\n"
      << "[plain]\n\thost = localhost\n\tport = " << plain->port() << "\n\tencryption = require\n";
  std::vector<std::string> env = Env();
  env.push_back("FREETDSCONF=" + conf.File("freetds.conf"));
  const std::vector<std::string> rest = {"-db", "cfg", "-b", "all", "-dbauth", "-dbuser", "sa", "-dbpass", "pw"};
  auto run = [&](const char* section) {
    std::vector<std::string> args = {"-n", section};
    args.insert(args.end(), rest.begin(), rest.end());
    return Run(args, env);
  };

  const ProgramRun good = run("configdb");
  EXPECT_EQ(ExitCode(good), 0) << good.out;
  const auto logins = peer->Events("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].at("encrypted"), "1");
  EXPECT_EQ(logins[0].at("tds_version"), "7.4");

  EXPECT_EQ(ExitCode(run("stranger")), 255);
  EXPECT_TRUE(stranger->Events("login").empty());
  EXPECT_EQ(ExitCode(run("plain")), 255);
  EXPECT_TRUE(plain->Events("login").empty());
}

// Each failure the run can meet on connecting ends in the specified line and
// one added line that names the likely cause.
TEST_F(SqlServerPath, EachConnectFailureNamesItsLikelyCause) {
  TempDir noDriver;
  std::ofstream(noDriver.File("odbcinst.ini")).flush();
  std::ofstream(noDriver.File("odbc.ini")).flush();
  const std::vector<std::string> login = {"-dbauth", "-dbuser", "sa", "-dbpass", "pw"};
  struct Case {
    const char* what;
    std::string fault;          // the peer's, or "none" for no peer
    std::string server;         // when there is no peer
    bool dbAuth;
    std::vector<std::string> env;
    const char* cause;
  } cases[] = {
      {"no driver", "none", "127.0.0.1,1", true, {"ODBCSYSINI=" + noDriver.path()},
       "Likely cause: no ODBC driver is registered as \"SQL Server\""},
      {"closed port", "none", "127.0.0.1," + std::to_string(testdb::FreePort()), true, Env(),
       "Likely cause: the database server '127.0.0.1,"},
      {"unknown host", "none", "no-such-host.invalid,1433", true, Env(),
       "Likely cause: the database server 'no-such-host.invalid,1433' could not be reached"},
      {"not SQL Server", "garbage", "", true, Env(), "accepted the connection but did not answer as SQL Server"},
      {"refused login", "refuse-login", "", true, Env(), "Likely cause: the server refused the login"},
      {"missing database", "no-database", "", true, Env(), "Likely cause: the server has no database 'cfg'"},
      {"no Kerberos ticket", "", "", false, Env(), "Likely cause: Windows authentication found no usable Kerberos"},
  };
  for (Case& c : cases) {
    std::unique_ptr<testdb::TdsPeer> peer;
    if (c.fault != "none") {
      testdb::TdsPeerOptions options;
      options.fault = c.fault;
      peer = StartPeer(options);
      c.server = peer->server();
    }
    std::vector<std::string> args = {"-n", c.server, "-db", "cfg", "-b", "all"};
    if (c.dbAuth) args.insert(args.end(), login.begin(), login.end());
    std::vector<std::string> env = c.env;
    // No ticket cache that could hold a real ticket.
    env.push_back("KRB5CCNAME=FILE:" + noDriver.File("no-ticket"));
    const ProgramRun run = Run(args, env);
    EXPECT_EQ(ExitCode(run), 255) << c.what;
    EXPECT_THAT(run.out, HasSubstr("Failed to open database connection")) << c.what;
    EXPECT_THAT(run.out, HasSubstr("Database driver said (SQLSTATE ")) << c.what;
    EXPECT_THAT(run.out, HasSubstr(c.cause)) << c.what << "\n" << run.out;
    // One cause, not a list of guesses.
    size_t causes = 0;
    for (size_t at = run.out.find("Likely cause:"); at != std::string::npos; at = run.out.find("Likely cause:", at + 1)) {
      ++causes;
    }
    EXPECT_EQ(causes, 1u) << c.what;
  }
}

// The per-user transaction and lock on SQL Server behave alike whether the
// session runs with implicit transactions (as a driver's manual-commit mode
// or the server's defaults may leave it) or not: the lock is taken inside an
// open transaction, a lock time-out and a deadlock are seen, no user loses
// its record without getting its request, and no transaction stays open.
class SqlServerSync : public SqlServerPath, public ::testing::WithParamInterface<bool> {
 protected:
  struct Outcome {
    bool filed = false;
    bool recordKept = false;
    bool requested = false;
    int32_t openTransactions = -1;
    std::vector<std::string> lines;
  };

  // Runs one user's request on a connection to a peer started with
  // `options` and reads back what the database holds afterwards.
  Outcome RequestFor(int32_t user, testdb::TdsPeerOptions options) {
    // Both halves of a driver that implements manual commit with implicit
    // transactions: sessions that start with them, and its requests.
    options.implicitTransactions = GetParam();
    options.manualCommitAsImplicit = GetParam();
    auto peer = StartPeer(options);
    Outcome outcome;
    ADOConnectionItem connection;
    const std::string text = "Driver={SQL Server};Server=" + peer->server() +
                             ";Database=cfg;uid=sa;pwd=pw;TDS_Version=7.4;ClientCharset=UTF-8";
    EXPECT_TRUE(connection.ConnectToDB(text.c_str())) << connection.GetLastErrorText();
    connection.SetCommandTimeout(0);
    {
      LogCapture log;
      outcome.filed = InvokeSyncRequest(connection, user);
      outcome.lines = log.Texts();
    }
    const std::string id = std::to_string(user);
    outcome.recordKept = Count(connection, "SELECT Id FROM SyncBackupRestore WHERE UserConfigId = " + id +
                                               " AND DatabaseName = 'Calendar DB Patch'") > 0;
    outcome.requested = Count(connection, "SELECT Id FROM SyncRequest WHERE UserConfigID = " + id) > 0;
    std::unique_ptr<DBResultSet> open(connection.ExecuteSQLFwdCurOnly("SELECT @@TRANCOUNT AS OpenTransactions"));
    EXPECT_TRUE(open) << connection.GetLastErrorText();
    if (open) {
      EXPECT_TRUE(open->GetLong("OpenTransactions", &outcome.openTransactions));
    }
    return outcome;
  }

  // The request was filed: record gone, request there, nothing left open.
  static void ExpectFiled(const Outcome& outcome) {
    EXPECT_TRUE(outcome.filed);
    EXPECT_FALSE(outcome.recordKept);
    EXPECT_TRUE(outcome.requested);
    EXPECT_EQ(outcome.openTransactions, 0);
  }

  // Nothing changed: the user keeps its record, gets no request, and no
  // transaction stays open.
  static void ExpectUnchanged(const Outcome& outcome) {
    EXPECT_FALSE(outcome.filed);
    EXPECT_TRUE(outcome.recordKept);
    EXPECT_FALSE(outcome.requested);
    EXPECT_EQ(outcome.openTransactions, 0);
  }

  static int32_t Count(ConnectionItem& connection, const std::string& sql) {
    std::unique_ptr<DBResultSet> rows(connection.ExecuteSQL(sql.c_str()));
    EXPECT_TRUE(rows) << connection.GetLastErrorText();
    return rows ? rows->GetRecordCount() : -1;
  }
};

// User 1001 has a stored record and no request in the demo data.
constexpr int32_t kUser = 1001;

TEST_P(SqlServerSync, RequestIsFiledInsideTheLockedTransaction) {
  const Outcome outcome = RequestFor(kUser, {});
  ExpectFiled(outcome);
  EXPECT_THAT(outcome.lines, Contains("InvokeSyncRequest: Successfully added sync request for user 1001"));
}

TEST_P(SqlServerSync, LockHeldByAnotherRunIsSeenAndChangesNothing) {
  testdb::TdsPeerOptions options;
  options.applockHeld = "sync request 1001";
  const Outcome outcome = RequestFor(kUser, options);
  ExpectUnchanged(outcome);
  EXPECT_THAT(outcome.lines, Contains("InvokeSyncRequest: Another run kept user 1001's request busy for more than "
                                      "30 seconds; no request filed"));
}

TEST_P(SqlServerSync, LockTimeOutOfAStatementRollsTheUserBack) {
  testdb::TdsPeerOptions options;
  options.fail = {"^INSERT INTO SyncRequest=1222"};
  const Outcome outcome = RequestFor(kUser, options);
  // The delete that came first was undone with the failed insert.
  ExpectUnchanged(outcome);
  EXPECT_THAT(outcome.lines, Contains("InvokeSyncRequest: Unable to insert record into SyncRequest table for user 1001"));
  EXPECT_THAT(outcome.lines, Contains(HasSubstr("native error 1222")));
}

TEST_P(SqlServerSync, DeadlockVictimIsRunAgainAndGivesUpAfterThreeTries) {
  testdb::TdsPeerOptions once;
  once.fail = {"^DELETE FROM SyncBackupRestore=1205"};
  once.failCount = 1;
  Outcome outcome = RequestFor(kUser, once);
  ExpectFiled(outcome);
  EXPECT_THAT(outcome.lines, Contains(HasSubstr("deadlock victim; trying again")));

  testdb::TdsPeerOptions always;
  always.fail = {"^DELETE FROM SyncBackupRestore=1205"};
  outcome = RequestFor(kUser, always);
  ExpectUnchanged(outcome);
  EXPECT_THAT(outcome.lines, Contains("InvokeSyncRequest: The database chose user 1001's request as a deadlock "
                                      "victim 3 times; nothing was changed"));
}

// A commit the server refuses leaves the user as it was and the connection
// with no transaction open, fit for the next user.
TEST_P(SqlServerSync, RefusedCommitLeavesNothingOpen) {
  testdb::TdsPeerOptions options;
  options.fail = {"^COMMIT TRANSACTION$=3902"};
  const Outcome outcome = RequestFor(kUser, options);
  ExpectUnchanged(outcome);
  EXPECT_THAT(outcome.lines, Contains("InvokeSyncRequest: Could not commit the transaction for user 1001"));
}

INSTANTIATE_TEST_SUITE_P(TransactionModes, SqlServerSync, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "ImplicitTransactions" : "AutoCommit");
                         });

}  // namespace
