// Test helper: the demo configuration loaded into a fresh SQLite file or
// PostgreSQL database, and the reports the survey must write for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/clock.h"
#include "tests/common/tds_peer.h"

namespace surveytest {

// The run start the app tests use: 2008-03-03 09:05, as in the expected
// report names.
inline os::SystemTime RunStart() {
  os::SystemTime t;
  t.year = 2008;
  t.month = 3;
  t.day = 3;
  t.hour = 9;
  t.minute = 5;
  return t;
}

// "sqlite", "pg" or "tds": the driver list to use and where the data goes.
// "tds" is the production path: FreeTDS to the TDS test peer, which serves
// a SQLite file.
struct DemoDb {
  std::string kind;
  std::string sqlitePath;  // sqlite and tds
  std::string pgName;      // pg only
  std::shared_ptr<testdb::TdsPeer> peer;  // tds only
  std::string ConnectionText() const;
  // Whether the data lies in a SQLite file (sqlite and tds).
  bool SqliteData() const { return kind != "pg"; }
  // The built program's options that name this database (-n, -db and, for
  // tds, a database login) and the environment it needs.
  std::vector<std::string> ProgramArgs() const;
  std::vector<std::string> ProgramEnv() const;
};

// Points the process at the driver list of `kind` and loads schema and demo
// data. Returns why not (the caller skips) or empty; failures add test failures.
std::string MakeDemoDb(const std::string& kind, const std::string& dir, DemoDb* db);

// Runs statements on the demo database outside the code under test.
void Exec(const DemoDb& db, const std::string& sql);

// The UserConfigId column of a query, in its order, read on a connection of
// the test's own.
std::vector<int32_t> QueryUserIds(const DemoDb& db, const std::string& sql);

// The expected reports of the three demo servers (header included, CRLF ends).
extern const char kEastReport[];
extern const char kWestReport[];
extern const char kAcmeReport[];

}  // namespace surveytest
