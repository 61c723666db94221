/*
 * Builds the same demo data behind one of three back ends and hands tests what they need to use
 * it: connection text, program arguments, environment, and the report text for three services.
 * MakeDemoDb must run first, because it fills the DemoDb fields that the other functions read. The
 * "sqlite" and "tds" kinds both keep their data in a SQLite file, which for "tds" is served by a
 * peer; "pg" gets a database of its own. QueryUserIds and Exec then read or change that data
 * through short-lived connections or the file itself.
 */
#include "tests/app/survey_demo_data.h"

#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "db/ado_connection_item.h"
#include "db/driver_connection_rules.h"
#include "tests/common/test_db.h"

namespace surveytest {

namespace {

std::string DemoSql() { return testdb::ReadFile(std::string(QUORLEN_SOURCE_DIR) + "/demo/demo_data.sql"); }

// PostgreSQL reads X'..' as a bit string; bytea wants decode().
std::string ForPostgres(const std::string& sql) {
  // X'0AFF' becomes decode('0AFF','hex'), and the empty X'' becomes decode('','hex'). Only
  // upper-case digits match, so a literal with lower-case hex would pass through unchanged.
  std::string out = std::regex_replace(sql, std::regex("X'([0-9A-F]*)'"), "decode('$1','hex')");
  // Drops the script's own transaction statements where they start a line. Putting $1 back keeps
  // the newline that the match consumed.
  out = std::regex_replace(out, std::regex("(^|\n)(BEGIN|COMMIT);"), "$1");
  return out;
}

}  // namespace

// The login the tests give the peer, which takes any.
constexpr char kPeerLogin[] = "quorlen";
constexpr char kPeerPassword[] = "peer-pw";

// For "tds" the peer must already exist, since its address is part of the text.
std::string DemoDb::ConnectionText() const {
  if (kind == "tds") {
    return "Driver={SQL Server};Server=" + peer->server() + ";Database=cfg;uid=" + kPeerLogin + ";pwd=" +
           kPeerPassword + DriverConnectionRules("SQL Server").Trailer();
  }
  return kind == "sqlite" ? testdb::SqliteConnectionText(sqlitePath) : testdb::PgConnectionText(pgName);
}

// Use together with ProgramEnv: for "pg" these arguments carry the host but no port, which travels
// only in PGPORT.
std::vector<std::string> DemoDb::ProgramArgs() const {
  if (kind == "tds") {
    return {"-n", peer->server(), "-db", "cfg", "-dbauth", "-dbuser", kPeerLogin, "-dbpass", kPeerPassword};
  }
  if (kind == "pg") return {"-n", "127.0.0.1", "-db", pgName};
  return {"-db", sqlitePath};
}

std::vector<std::string> DemoDb::ProgramEnv() const {
  const std::string dir = testdb::OdbcDir() + "/" + kind;
  std::vector<std::string> env = {"ODBCSYSINI=" + dir};
  if (kind == "pg") env.push_back("PGPORT=" + std::to_string(testdb::PgPort()));
  if (kind == "tds") env.push_back("FREETDSCONF=" + dir + "/freetds.conf");
  return env;
}

// A non-empty result says why this kind cannot be used here. An empty one is no proof of success:
// it is also returned when the peer is not ok or pgName stayed empty.
std::string MakeDemoDb(const std::string& kind, const std::string& dir, DemoDb* db) {
  db->kind = kind;
  if (kind == "pg" && testdb::PgPort() == 0) return "QUORLEN_PG_PORT is not set";
  std::string why = testdb::UseDriver(kind);
  if (!why.empty()) return why;
  if (kind != "pg") {
    db->sqlitePath = dir + "/config.db";
    testdb::CreateSqliteConfigDb(db->sqlitePath);
    // The file is filled before the peer is started on it, so the peer never serves a half-loaded
    // database.
    testdb::SqliteExec(db->sqlitePath, DemoSql());
    if (kind == "tds") {
      testdb::TdsPeerOptions options;
      options.database = db->sqlitePath;
      db->peer = std::make_shared<testdb::TdsPeer>(options);
      if (!db->peer->ok()) return "";
    }
  } else {
    db->pgName = testdb::CreatePgConfigDb();
    if (db->pgName.empty()) return "";
    // ConnectionText can be used from here on because kind and pgName are both set.
    ADOConnectionItem connection;
    EXPECT_TRUE(connection.ConnectToDB(db->ConnectionText().c_str())) << connection.GetLastErrorText();
    testdb::RunScript(connection, ForPostgres(DemoSql()));
  }
  return "";
}

// The query must return a UserConfigId column. Ids keep the order of the rows, duplicates
// included; a failed query records a test failure and yields an empty list.
std::vector<int32_t> QueryUserIds(const DemoDb& db, const std::string& sql) {
  ADOConnectionItem reader;
  EXPECT_TRUE(reader.ConnectToDB(db.ConnectionText().c_str())) << reader.GetLastErrorText();
  std::unique_ptr<DBResultSet> rows(reader.ExecuteSQL(sql.c_str()));
  EXPECT_TRUE(rows) << reader.GetLastErrorText();
  std::vector<int32_t> ids;
  for (; rows && rows->HasRecord(); rows->MoveNext()) {
    int32_t id = 0;
    EXPECT_TRUE(rows->GetLong("UserConfigId", &id));
    ids.push_back(id);
  }
  return ids;
}

// A failed connection ends only this function, as ASSERT_TRUE merely returns from it; the calling
// test goes on unless it checks for the failure.
void Exec(const DemoDb& db, const std::string& sql) {
  if (db.SqliteData()) {
    testdb::SqliteExec(db.sqlitePath, sql);
    return;
  }
  ADOConnectionItem connection;
  ASSERT_TRUE(connection.ConnectToDB(db.ConnectionText().c_str())) << connection.GetLastErrorText();
  EXPECT_TRUE(connection.ExecuteUpdateSQL(sql.c_str())) << connection.GetLastErrorText() << "\n" << sql;
}

// A macro rather than a constant, because the reports rely on the compiler joining adjacent string
// literals.
#define HEADER                                                                                                \
  "Display Name,Username,Service Name,Device Version,Platform Version,2007 Calendar Patcher,Patch Status,Last " \
  "Error Code,Previous Error Code,Last HTTP Response\r\n"

// The literal is split after \xAD because the next letter, "a", is a hex digit and would be read
// as part of the escape. Quotes inside a name are doubled, as in the last row.
const char kEastReport[] = HEADER
    "\"Abbott, Anna\",\"anna.abbott@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Applied,0x00,,200\r\n"
    "\"Baker, Ben\",\"ben.baker@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Applied,0x05,0x03,\r\n"
    "\"Carter Chloe\",\"chloe.carter@east.example\",SRV-EAST,4.2.2.1,5.0,N/A,Applied,,,\r\n"
    "\"Diaz, Diego\",\"diego.diaz@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Patch not required,,,\r\n"
    "\"Evans, Eve\",\"eve.evans@east.example\",SRV-EAST,4.2.2.3,5.1,1.0.6,Patch not required,0x05,,\r\n"
    "\"Fischer, Frank\",\"frank.fischer@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Error,0x12C,0x0A,500\r\n"
    "\"Garc\xC3\xAD" "a, Gloria\",\"gloria.garcia@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Error,0x80004005,,404\r\n"
    "\"Hughes, Harry\",\"harry.hughes@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Awaiting Patch,,,\r\n"
    "\"Ito, Isamu\",\"isamu.ito@east.example\",SRV-EAST,4.2.2.1,N/A,1.0.7,Awaiting Patch,0x00,,\r\n"
    "\"Jones, Jack\",\"jack.jones@east.example\",SRV-EAST,4.2.2.1,5.1,N/A,Helper not installed,,,\r\n"
    "\"Kowalski, Karol\",\"karol.kowalski@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Error,Invalid Data,,\r\n"
    "\"Lee, Lucy\",\"lucy.lee@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Error,Invalid Data,,\r\n"
    "\"Robert \"\"Bobby\"\" Tables\",\"bobby.tables@east.example\",SRV-EAST,4.2.2.1,5.1,1.0.7,Applied,,,200\r\n";

// Rows stand in byte order of the display name, so the name starting with \xC3 follows "Zo".
const char kWestReport[] = HEADER
    "\"J\xC3\xBCrgen M\xC3\xBCller\",\"juergen.mueller@west.example\",SRV-WEST,4.2.2.1,5.2,2.0-beta,Awaiting "
    "Patch,,,\r\n"
    "\"Peters, Paul\",\"paul.peters@west.example\",SRV-WEST,4.2.2.2,5.2,1.0.8,Applied,,,\r\n"
    "\"Quinn, Quentin\",\"quentin.quinn@west.example\",SRV-WEST,4.2.2.1,5.2,1.0.8,Awaiting Patch,,,\r\n"
    "\"Rossi, Rosa\",\"rosa.rossi@west.example\",SRV-WEST,4.2.2.1,5.2,1.0.8,Patch not required,,,304\r\n"
    "\"Schmidt, Sven\",\"sven.schmidt@west.example\",SRV-WEST,4.2.2.1,5.2,N/A,Error,0x07,0x07,\r\n"
    "\"Tanaka Taro\",\"taro.tanaka@west.example\",SRV-WEST,4.2.2.1,5.2,1.0.8,Error,Invalid Data,,\r\n"
    "\"Ueda, Umi\",\"umi.ueda@west.example\",SRV-WEST,4.2.2.1,5.2,N/A,Helper not installed,,,\r\n"
    "\"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\",\"zoe.angstrom@west.example\",SRV-WEST,4.2.2.1,5.2,N/A,Error,0x12,,\r\n"
    "\"\xC3\x96zt\xC3\xBCrk, \xC3\x96mer\",\"oemer.oeztuerk@west.example\",SRV-WEST,4.2.2.1,5.2,1.0.8,Applied,0x00,"
    "0x00,200\r\n";

// Here \x85 needs no split, since the "s" after it is not a hex digit. Empty fields keep their
// commas, so each row has the header's ten columns.
const char kAcmeReport[] = HEADER
    "\"Vargas, Valeria\",\"valeria.vargas@acme.example\",MAIL/ACME,4.2.2.1,5.0,1.0.7,Applied,,,\r\n"
    "\"Weber, Walter\",\"walter.weber@acme.example\",MAIL/ACME,4.2.2.1,5.0,1.0.7,Awaiting Patch,,,\r\n"
    "\"Xu, Xia\",\"xia.xu@acme.example\",MAIL/ACME,4.2.2.0,5.0,1.0.5,Error,0x45,,503\r\n"
    "\"Young, Yara\",\"yara.young@acme.example\",MAIL/ACME,4.2.2.0,5.0,N/A,Helper not installed,,,\r\n"
    "\"Zimmer, Zeno\",\"zeno.zimmer@acme.example\",MAIL/ACME,4.2.2.0,5.0,1.0.7,Patch not required,0x00,,\r\n"
    "\"\xC3\x98rsted, \xC3\x85se\",\"aase.oersted@acme.example\",MAIL/ACME,4.2.2.0,5.0,1.0.7,Error,Invalid Data,,\r\n";

}  // namespace surveytest
