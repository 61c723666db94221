// Shared fixtures for tests that reach real databases through the real ODBC
// drivers registered as "SQL Server" (see scripts/odbc_env.sh and
// scripts/pg_cluster.sh).
#pragma once

#include <string>

class ConnectionItem;

namespace testdb {

// QUORLEN_ODBC_DIR, or empty when unset.
std::string OdbcDir();

// Points ODBCSYSINI at the driver list of `kind` ("sqlite", "pg" or "tds";
// for "tds" also FREETDSCONF). Returns why it cannot, or empty: when
// QUORLEN_ODBC_DIR is unset, or when this process already used another list
// (the driver manager keeps driver look-ups for a while, so one process
// serves one kind; ctest runs every test in a process of its own).
std::string UseDriver(const std::string& kind);

// Skips the calling test when UseDriver refuses.
#define QUORLEN_USE_DRIVER(kind)                                     \
  do {                                                               \
    std::string quorlen_why_not = ::testdb::UseDriver(kind);         \
    if (!quorlen_why_not.empty()) GTEST_SKIP() << quorlen_why_not;   \
  } while (0)

// Skips the calling test when QUORLEN_PG_PORT is unset.
#define QUORLEN_REQUIRE_PG()                                                                   \
  do {                                                                                         \
    if (::testdb::PgPort() == 0)                                                               \
      GTEST_SKIP() << "QUORLEN_PG_PORT is not set; start a cluster with scripts/pg_cluster.sh"; \
  } while (0)

// Path of demo/schema_sqlite.sql or demo/schema_pg.sql.
std::string SchemaPath(const std::string& kind);

// A fresh, empty directory under the temporary directory.
std::string MakeTempDir();

// Creates (or replaces) a SQLite configuration database with the schema.
void CreateSqliteConfigDb(const std::string& path);

// Runs statements on a SQLite file through the sqlite3 library; adds a
// test failure on error.
void SqliteExec(const std::string& path, const std::string& sql);

// Connection text for a SQLite file that must exist (a URI opened
// read-write, so that a missing file is not silently created).
std::string SqliteConnectionText(const std::string& path);

// QUORLEN_PG_PORT, or 0 when unset.
int PgPort();

// Creates a new database with the schema on the test cluster and returns
// its name; adds a test failure and returns empty on error.
std::string CreatePgConfigDb();

// Connection text for a database of the test cluster; with a user, its
// password travels as pwd.
std::string PgConnectionText(const std::string& database, const std::string& user = "",
                             const std::string& password = "");

// Login and password of the cluster's password-checked role.
extern const char kPgPasswordUser[];
extern const char kPgPassword[];

// Runs the ';'-separated statements of a script, one by one; adds a test
// failure naming the statement when one fails.
bool RunScript(ConnectionItem& connection, const std::string& script);

std::string ReadFile(const std::string& path);

// A TCP port on the loopback address that nothing listens on right now.
int FreePort();

}  // namespace testdb
