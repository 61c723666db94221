// Test helper: the demo configuration loaded into a fresh SQLite file or
// PostgreSQL database, and the reports the survey must write for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/clock.h"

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

// "sqlite" or "pg": the driver list to use and where the data goes.
struct DemoDb {
  std::string kind;
  std::string sqlitePath;  // sqlite only
  std::string pgName;      // pg only
  std::string ConnectionText() const;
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
