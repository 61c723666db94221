/*
 * Prepares SQLite and PostgreSQL databases for tests and builds the ODBC connection texts that
 * reach them. UseDriver has to run before the first connection, because it picks the driver list
 * through environment variables; the connection texts all name the driver "SQL Server" and leave
 * it to that list which real driver answers. Schemas come from SQL files in the source tree, run
 * through sqlite3 directly for SQLite and through ADOConnectionItem for PostgreSQL.
 */
#include "tests/common/test_db.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "db/ado_connection_item.h"
#include "db/connection_item.h"
#include "db/driver_connection_rules.h"
#include "port/ado/connection_string.h"

namespace testdb {

const char kPgPasswordUser[] = "quorlen_pw";
// Holds a semicolon, which separates attributes in a connection text, so it has to pass through
// QuoteConnectionValue.
const char kPgPassword[] = "quorlen pw;1";

std::string OdbcDir() {
  const char* dir = getenv("QUORLEN_ODBC_DIR");
  return dir != nullptr ? dir : "";
}

std::string UseDriver(const std::string& kind) {
  // Lives as long as the process: asking for the same kind again succeeds, asking for another is
  // refused.
  static std::string chosen;
  std::string dir = OdbcDir();
  if (dir.empty()) return "QUORLEN_ODBC_DIR is not set; write driver lists with scripts/odbc_env.sh";
  if (!chosen.empty() && chosen != kind) {
    return "this process already uses the '" + chosen + "' driver list; run this test in a process of its own";
  }
  chosen = kind;
  setenv("ODBCSYSINI", (dir + "/" + kind).c_str(), 1);
  if (kind == "tds") setenv("FREETDSCONF", (dir + "/tds/freetds.conf").c_str(), 1);
  return "";
}

std::string SchemaPath(const std::string& kind) {
  return std::string(QUORLEN_SOURCE_DIR) + "/demo/schema_" + kind + ".sql";
}

std::string MakeTempDir() { return MakeTempDirectory(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SqliteExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ returns from this function only; the caller carries on with the failure recorded.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

void CreateSqliteConfigDb(const std::string& path) {
  // Removes tables of an earlier use. A missing file is fine, so the result is ignored.
  unlink(path.c_str());
  SqliteExec(path, ReadFile(SchemaPath("sqlite")));
}

std::string SqliteConnectionText(const std::string& path) {
  // Written bare: the SQLite driver does not take braced values.
  return "Driver={SQL Server};Database=file:" + path + "?mode=rw" + DriverConnectionRules("SQL Server").Trailer();
}

int PgPort() {
  const char* port = getenv("QUORLEN_PG_PORT");
  return port != nullptr ? atoi(port) : 0;
}

std::string PgConnectionText(const std::string& database, const std::string& user, const std::string& password) {
  std::string text = "Driver={SQL Server};Server=127.0.0.1;Port=" + std::to_string(PgPort()) +
                     ";Database=" + os::ado::QuoteConnectionValue(database);
  if (!user.empty()) text += ";uid=" + os::ado::QuoteConnectionValue(user) + ";pwd=" + os::ado::QuoteConnectionValue(password);
  // The attributes the program adds, so that tests read results as it does.
  return text + DriverConnectionRules("SQL Server").Trailer();
}

// Works by lines: those starting with "--" are dropped, the others gather until one contains a
// semicolon, and then the gathered text runs as one statement. A semicolon must therefore not
// appear earlier inside a statement. A failure does not stop the later statements.
bool RunScript(ConnectionItem& connection, const std::string& script) {
  std::string statement;
  std::istringstream lines(script);
  std::string line;
  bool ok = true;
  while (std::getline(lines, line)) {
    if (line.compare(0, 2, "--") == 0) continue;
    statement += line + "\n";
    if (line.find(';') == std::string::npos) continue;
    if (!connection.ExecuteUpdateSQL(statement.c_str())) {
      ADD_FAILURE() << connection.GetLastErrorText();
      ok = false;
    }
    statement.clear();
  }
  return ok;
}

std::string CreatePgConfigDb() {
  static std::atomic<int> counter{0};
  // The process id separates parallel test processes and the counter separates calls within one,
  // as in quorlen_4711_0 and quorlen_4711_1.
  std::string name = "quorlen_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  {
    // A connection needs an existing database, so this one goes to "postgres"; the block ends it
    // before the new database is opened.
    ADOConnectionItem admin;
    if (!admin.ConnectToDB(PgConnectionText("postgres").c_str())) {
      ADD_FAILURE() << admin.GetLastErrorText();
      return "";
    }
    // Left over from an earlier run with the same process id.
    admin.ExecuteUpdateSQL(("DROP DATABASE IF EXISTS " + name).c_str());
    if (!admin.ExecuteUpdateSQL(("CREATE DATABASE " + name).c_str())) {
      ADD_FAILURE() << admin.GetLastErrorText();
      return "";
    }
  }
  ADOConnectionItem db;
  if (!db.ConnectToDB(PgConnectionText(name).c_str())) {
    ADD_FAILURE() << db.GetLastErrorText();
    return "";
  }
  if (!RunScript(db, ReadFile(SchemaPath("pg")))) return "";
  return name;
}

// Binding to port 0 lets the system choose a free port, and getsockname tells which. Nothing
// reserves the number after close.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testdb
