// Connecting through the real drivers: both authentication forms, refused
// logins, missing databases, stopped and silent servers, clean-up at exit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "port/ado/error_code.h"
#include "tests/common/test_db.h"

// Expected messages are the program's own format texts, filled as it fills them.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// The placeholders stand in the order server, database, login, password in both forms; this one
// simply stops after the second. Form() relies on that order.
constexpr char kWindowsForm[] = "Driver={SQL Server};Server=%s;Database=%s;Trusted_Connection=yes";
constexpr char kDatabaseForm[] = "Driver={SQL Server};Server=%s;Database=%s;uid=%s;pwd=%s";
// One text covers each connect failure tested below: a missing file, a refused login, an absent or
// stopped server and a timeout. It is compared whole, so an added driver detail would fail the
// tests.
constexpr char kCannotOpen[] =
    "ADOConnectionItem::ConnectToDB(): COM Error 0x80004005 - Cannot connect to database: Cannot open database";

// All four values are passed whatever the format asks for. With the Windows form the login and
// password are surplus arguments, which snprintf ignores.
std::string Form(const char* format, const std::string& server, const std::string& database,
                 const std::string& login = "", const std::string& password = "") {
  // Longer results are cut to 1023 characters, so a very deep temporary path would give a
  // shortened connection text.
  char text[1024];
  snprintf(text, sizeof(text), format, server.c_str(), database.c_str(), login.c_str(), password.c_str());
  return text;
}

// Accepts connections on the loopback address and never answers them.
class SilentServer {
 public:
  SilentServer() {
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads it back. The checks are EXPECT because a fatal assertion returns from the function,
    // which a constructor does not allow.
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(listener_, 8), 0);
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and the port are set, since the thread uses the listener at
    // once.
    thread_ = std::thread([this] {
      std::vector<int> accepted;
      auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop_ && std::chrono::steady_clock::now() < giveUp) {
        // The wait is cut into steps of 100 ms so that the loop soon sees the stop flag; a
        // blocking accept would hold up the destructor's join.
        pollfd p{listener_, POLLIN, 0};
        // Accepted sockets are kept open until the loop ends. Closing one at once would tell the
        // client that the connection is gone, and its connect would fail early instead of running
        // into the timeout.
        if (poll(&p, 1, 100) == 1) accepted.push_back(accept(listener_, nullptr, nullptr));
      }
      for (int fd : accepted) close(fd);
    });
  }
  // The order matters: the flag ends the loop, the join waits for it, and only then is the
  // listener closed, because the thread still polls it until it returns.
  ~SilentServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destroying thread writes it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SqliteConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEN_USE_DRIVER("sqlite");
    dir_ = testdb::MakeTempDir();
    path_ = dir_ + "/cfg.db";
    testdb::CreateSqliteConfigDb(path_);
  }
  std::string dir_;
  std::string path_;
};

// Both forms carry the path of the SQLite file where a server's database name would stand, and
// each item must also pass validation after the connect.
TEST_F(SqliteConnectTest, BothAuthenticationFormsConnect) {
  ADOConnectionItem windows;
  EXPECT_TRUE(windows.ConnectToDB(Form(kWindowsForm, "localhost", path_).c_str())) << windows.GetLastErrorText();
  EXPECT_TRUE(windows.ValidateConnection()) << windows.GetLastErrorText();
  ADOConnectionItem database;
  EXPECT_TRUE(database.ConnectToDB(Form(kDatabaseForm, "localhost", path_, "sa", "").c_str()));
  EXPECT_TRUE(database.ValidateConnection()) << database.GetLastErrorText();
}

TEST_F(SqliteConnectTest, MissingDatabaseCannotBeOpenedAndTheMessageStays) {
  ADOConnectionItem item;
  EXPECT_FALSE(item.ConnectToDB(Form(kWindowsForm, "localhost", dir_ + "/no/such/dir/cfg.db").c_str()));
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
  EXPECT_EQ(item.GetLastErrorCode(), os::ado::kFail);
  // Here the directory exists and only the file is missing. SQLite can create such a file on
  // opening, so this checks that a connect refuses instead of leaving an empty database behind.
  EXPECT_FALSE(item.ConnectToDB(testdb::SqliteConnectionText(dir_ + "/missing.db").c_str()));
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
  // A later success leaves the old message in place.
  EXPECT_TRUE(item.ConnectToDB(testdb::SqliteConnectionText(path_).c_str()));
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
}

TEST_F(SqliteConnectTest, CleanUpAtExitFreesAnOpenStreamBeforeTheConnection) {
  std::string text = testdb::SqliteConnectionText(path_);
  // The statement runs in a child process, and its exit code tells how far it came: 3 for a failed
  // connect, 4 for no stream. Those use _exit, which skips static destructors; std::exit runs
  // them, and a crash there would spoil the expected code 0.
  EXPECT_EXIT(
      {
        // Constructed first, so destroyed after the item at exit.
        static std::unique_ptr<DBResultSet> stream;
        static ADOConnectionItem item;
        if (!item.ConnectToDB(text.c_str())) _exit(3);
        item.ExecuteUpdateSQL("INSERT INTO ServerConfig (Id, ServiceName) VALUES (1, 'a')");
        stream = item.ExecuteSQLFwdCurOnly("SELECT Id FROM ServerConfig");
        if (!stream) _exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

class PgConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEN_REQUIRE_PG();
    QUORLEN_USE_DRIVER("pg");
    // The driver takes the port from the connection text or from PGPORT;
    // the program's forms name none.
    setenv("PGPORT", std::to_string(testdb::PgPort()).c_str(), 1);
  }
};

TEST_F(PgConnectTest, BothAuthenticationFormsConnectAndWrongPasswordsAreRefused) {
  ADOConnectionItem windows;
  EXPECT_TRUE(windows.ConnectToDB(Form(kWindowsForm, "127.0.0.1", "postgres").c_str())) << windows.GetLastErrorText();
  std::unique_ptr<DBResultSet> who(windows.ExecuteSQL("SELECT current_user AS who"));
  ASSERT_NE(who, nullptr);

  // The password holds ";" and a blank and travels in braces.
  ADOConnectionItem database;
  // Without the braces the ";" would end the password value and leave "1}" or the like as a stray
  // part of the connection text.
  std::string good = Form(kDatabaseForm, "127.0.0.1", "postgres", testdb::kPgPasswordUser, "{quorlen pw;1}");
  EXPECT_TRUE(database.ConnectToDB(good.c_str())) << database.GetLastErrorText();
  std::unique_ptr<DBResultSet> user(database.ExecuteSQL("SELECT current_user AS who"));
  ASSERT_NE(user, nullptr);
  std::string name;
  // The alias is written in lower case and asked for in upper case, so this also checks that
  // column names match without regard to case.
  EXPECT_TRUE(user->GetString("WHO", &name));
  EXPECT_EQ(name, testdb::kPgPasswordUser);

  // This driver reports a refused login as a general connect failure.
  ADOConnectionItem refused;
  // This is the real password up to its ";", just what a parser that ignored the braces would
  // send. Its refusal shows that the successful login above needed the whole value.
  EXPECT_FALSE(refused.ConnectToDB(Form(kDatabaseForm, "127.0.0.1", "postgres", testdb::kPgPasswordUser, "quorlen pw").c_str()));
  EXPECT_STREQ(refused.GetLastErrorText(), kCannotOpen);
  EXPECT_FALSE(refused.ConnectToDB(Form(kDatabaseForm, "127.0.0.1", "postgres", testdb::kPgPasswordUser, "").c_str()));
  EXPECT_STREQ(refused.GetLastErrorText(), kCannotOpen);
}

TEST_F(PgConnectTest, MissingDatabaseAndAbsentServerCannotBeOpened) {
  ADOConnectionItem item;
  EXPECT_FALSE(item.ConnectToDB(Form(kWindowsForm, "127.0.0.1", "no_such_database").c_str()));
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
  // The forms have no place for a port, so the text is put together by hand with a Port part,
  // which points at a port where no server was started.
  std::string absent = "Driver={SQL Server};Server=127.0.0.1;Port=" + std::to_string(testdb::FreePort()) + ";Database=postgres";
  EXPECT_FALSE(item.ConnectToDB(absent.c_str()));
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
}

TEST_F(PgConnectTest, StoppedServerFailsStatementsAndConnects) {
  std::string parent = testdb::MakeTempDir();
  chmod(parent.c_str(), 0755);  // the server runs as another user
  std::string dir = parent + "/cluster";
  int port = testdb::FreePort();
  std::string script = std::string(QUORLEN_SOURCE_DIR) + "/scripts/pg_cluster.sh";
  std::string start = "sh " + script + " start " + dir + " " + std::to_string(port);
  std::string stop = "sh " + script + " stop " + dir + " " + std::to_string(port);
  ASSERT_EQ(system(start.c_str()), 0);
  std::string text = "Driver={SQL Server};Server=127.0.0.1;Port=" + std::to_string(port) + ";Database=postgres";
  ADOConnectionItem item;
  // The result is kept and checked with EXPECT so that the stop script below runs in either case.
  // A fatal assertion here would return and leave the started server running.
  bool connected = item.ConnectToDB(text.c_str());
  EXPECT_TRUE(connected) << item.GetLastErrorText();
  EXPECT_EQ(system(stop.c_str()), 0);
  if (!connected) return;

  // The item still holds a connection made while the server was up, so this is the failure of a
  // statement on a lost connection. The later connect fails separately, with its own text.
  EXPECT_EQ(item.ExecuteSQL("SELECT 1 AS one"), nullptr);
  EXPECT_STREQ(item.GetLastErrorText(), "ADOConnectionItem::ExecuteSQL(): Could not execute SQL Command \"SELECT 1 AS one\".");
  EXPECT_EQ(item.GetLastErrorCode(), os::ado::kFail);
  EXPECT_FALSE(item.ValidateConnection());
  EXPECT_FALSE(item.ConnectToDB(text.c_str()));
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
}

TEST_F(PgConnectTest, SilentServerEndsTheConnectAtTheLoginTimeout) {
  SilentServer server;
  ADOConnectionItem item;
  item.SetConnectionTimeout(2);
  std::string text = "Driver={SQL Server};Server=127.0.0.1;Port=" + std::to_string(server.port()) + ";Database=postgres";
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(item.ConnectToDB(text.c_str()));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_STREQ(item.GetLastErrorText(), kCannotOpen);
  // The lower bound lies half a second under the 2 s set above, which allows for coarse timers and
  // still rules out a connect that is refused at once.
  EXPECT_GE(seconds, 1.5);
  // Well short of the server's own 60 s, and of the default 15 s.
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
