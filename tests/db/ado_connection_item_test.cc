// The connection item and its result sets against real databases through
// the real drivers registered as "SQL Server": SQLite, and PostgreSQL on the
// test cluster.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ado_connection_item.h"
#include "db/blob_holder.h"
#include "db/db_result_set.h"
#include "db/db_row_page.h"
#include "port/ado/error_code.h"
#include "tests/common/test_db.h"

// Expected messages are the program's own format texts, filled as it fills them.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// Runs one set of tests twice, against SQLite and against PostgreSQL, with the test parameter
// choosing the driver. Before a test body, SetUp creates a config database, connects item_ and
// inserts a small fixed set of servers, users and device data on which the expected values below
// depend. The tests send statements through item_ and read the result sets it returns by column
// name, by place or through row pages. AnswersOf turns both row-by-row and paged reading into
// text, so whole results can be compared. Further tests cover error records, reconnecting and
// transactions.
constexpr char kUsersQuery[] =
    "select tusers.Id,tusers.ServerConfigId,tusers.DisplayName,tusers.UserAccount,tusers.AppsVer,tusers.PlatformVer,"
    "tusers.ModuleData,tbackups.PatchData from (select * from (select UserConfig.Id,UserConfig.ServerConfigId,"
    "UserConfig.DisplayName,UserConfig.%s as UserAccount,SyncDeviceMgmtSummary.AppsVer,SyncDeviceMgmtSummary."
    "PlatformVer from UserConfig left outer join SyncDeviceMgmtSummary on UserConfig.Id = SyncDeviceMgmtSummary."
    "UserConfigId where UserConfig.ServerConfigId = %d and SyncDeviceMgmtSummary.AppsVer like '4.2.2%%') t1 left "
    "outer join ( select SyncDeviceMgmt.UserConfigId, SyncDeviceMgmt.Data as ModuleData from SyncDeviceMgmt where "
    "TableId = 1 AND data like '%%net_qel_ov_calendar_ota_patcher%%') t2 on t1.Id = t2.UserConfigId) tusers left "
    "outer join ( select SyncBackupRestore.UserConfigId,SyncBackupRestore.Data as PatchData from SyncBackupRestore "
    "where Databasename = 'Calendar DB Patch') tbackups on tusers.Id = tbackups.UserConfigId order by "
    "tusers.DisplayName";
constexpr char kServersQuery[] = "SELECT Id,ServiceName,MailStoreType,ORVVersion from ServerConfig ORDER BY Id";
// Fill puts the user id in place of %d, here and in the three statements that follow. The database
// name is fixed in the text, so a user's rows under another name do not match.
constexpr char kFindRecord[] =
    "SELECT Id,DatabaseName FROM SyncBackupRestore WHERE UserConfigId = %d AND DatabaseName = 'Calendar DB Patch'";
constexpr char kDeleteRecord[] =
    "DELETE FROM SyncBackupRestore WHERE DatabaseName = 'Calendar DB Patch' AND UserConfigId = %d";
constexpr char kFindRequest[] =
    "SELECT Id,UserConfigId,DbType FROM SyncRequest WHERE UserConfigId = %d AND DbType = 'Calendar DB Patch'";
// No Id is given, so the database has to number the row itself; SyncRequestStatementsRunAsWritten
// relies on a later insert getting a higher number.
constexpr char kInsertRequest[] =
    "INSERT INTO SyncRequest (UserConfigID, SyncDataSourceId, CmdID, Operation, DbType, GUID, UID, Locked, Flag) "
    "VALUES (%d, 11109, -1, 6, 'Calendar DB Patch', -1, -1, 0, 0)";

// The codes expected from PostgreSQL for a missing table and for a syntax error. Both literals
// have the top bit set and are therefore unsigned, hence the casts to the code type.
constexpr os::ado::ErrorCode kNoTable = static_cast<os::ado::ErrorCode>(0x80040E37u);
constexpr os::ado::ErrorCode kErrorsInCommand = static_cast<os::ado::ErrorCode>(0x80040E14u);

// Mixes the encoding cases: two letters that take two bytes each in UTF-8, and an emoji that takes
// a surrogate pair in UTF-16 and four bytes in UTF-8. A conversion that handles single UTF-16
// units would spoil the last character.
const std::u16string kZoe = u"Zo\u00EB \u00C4rger \U0001F600";

// The format must hold exactly one integer conversion, which is why kUsersQuery, with its %s and
// %d, is filled separately. Text beyond 4095 characters would be cut off without notice.
std::string Fill(const char* format, int value) {
  char buffer[4096];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

// Gives repeatable bytes that reveal lost or shifted blocks. Since i * 7 repeats after 256 bytes,
// i >> 8 is added to make neighbouring blocks differ: with seed 3, byte 0 is 3 and byte 256 is 4.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// A holder without data becomes an empty vector instead of a range built on a null pointer, so
// holders can be compared by content alone.
std::vector<uint8_t> BlobBytes(const BlobHolder& blob) {
  return blob.Data() == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(blob.Data(), blob.Data() + blob.Size());
}

// Every getter of the *At family on every column of a row (and on places
// out of range), as text: what each answered, and the value or the error
// text. `row...` is empty for a result set and the row's index for a page.
template <typename Source, typename... Row>
std::vector<std::string> Answers(Source& source, int32_t columns, Row... row) {
  std::vector<std::string> out;
  // Starts one place before the first column and ends one place after the last. For 8 columns that
  // is 10 places with three getters each, or 30 answers per row.
  for (int32_t column = -1; column <= columns; ++column) {
    // The starting value would show up in the answer if a getter claimed success without writing
    // anything.
    std::string text = "start";
    const bool textRead = source.GetStringAt(row..., column, &text);
    // The error text is fetched before the next getter runs, because the getters of one source
    // share a single last error.
    out.push_back(textRead ? "text " + text : std::string("error ") + source.GetLastErrorText());
    int64_t number = -7;
    // Asked of text, date and byte columns too, so the answers also record which conversions
    // succeed and which error the others give.
    const bool numberRead = source.GetInt64At(row..., column, &number);
    out.push_back(numberRead ? "number " + std::to_string(number) : std::string("error ") + source.GetLastErrorText());
    BlobHolder blob;
    const bool bytesRead = source.GetBlobAt(row..., column, &blob);
    const std::vector<uint8_t> bytes = BlobBytes(blob);
    out.push_back(bytesRead ? "bytes " + std::string(bytes.begin(), bytes.end())
                            : std::string("error ") + source.GetLastErrorText());
  }
  return out;
}

// What Answers gives for each row of `sql`, read forward only: from the
// result set as it stands on each row, or from pages of at most `most` rows.
std::vector<std::vector<std::string>> AnswersOf(ADOConnectionItem& item, const std::string& sql, int32_t columns,
                                                size_t most = 0) {
  // If the statement fails, the caller gets no rows, and the failure is already recorded by the
  // expectation below.
  std::vector<std::vector<std::string>> rows;
  std::unique_ptr<DBResultSet> rs(item.ExecuteSQLFwdCurOnly(sql.c_str()));
  EXPECT_NE(rs, nullptr) << item.GetLastErrorText();
  if (rs == nullptr) return rows;
  DBRowPage page;
  while (rs->HasRecord()) {
    // With `most` at 0 the rows are read in place, which gives the reference answers that the
    // paged runs are compared with.
    if (most == 0) {
      rows.push_back(Answers(*rs, columns));
      rs->MoveNext();
      continue;
    }
    // One page object serves the whole loop. It is emptied first, so that the count TakeRows
    // returns can be compared with everything the page holds.
    page.Clear();
    // TakeRows also moves the result forward, so there is no MoveNext on this path. It must
    // deliver at least one row while HasRecord is true, or the loop would not end.
    const size_t count = rs->TakeRows(&page, most);
    EXPECT_EQ(count, page.Rows());
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, most);
    for (size_t row = 0; row < page.Rows(); ++row) rows.push_back(Answers(page, columns, row));
  }
  // Once the rows are used up, asking for more must answer 0 rather than throw, whichever way they
  // were read.
  EXPECT_EQ(rs->TakeRows(&page, 5), 0u);
  return rows;
}

// The parameter is the driver name, "sqlite" or "pg". Tests branch on Pg() where the two databases
// differ in SQL, error codes or the moment an error is raised.
class DbTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The order matters: the driver is chosen before a database is created, the connection text is
  // built from that database, and Seed needs item_ connected. A failed assertion here leaves SetUp
  // early, before the seeding.
  void SetUp() override {
    if (Pg()) QUORLEN_REQUIRE_PG();
    QUORLEN_USE_DRIVER(GetParam());
    if (Pg()) {
      database_ = testdb::CreatePgConfigDb();
      ASSERT_FALSE(database_.empty());
      text_ = testdb::PgConnectionText(database_);
    } else {
      path_ = testdb::MakeTempDir() + "/cfg.db";
      testdb::CreateSqliteConfigDb(path_);
      text_ = testdb::SqliteConnectionText(path_);
    }
    ASSERT_TRUE(item_.ConnectToDB(text_.c_str())) << item_.GetLastErrorText();
    Seed();
  }

  bool Pg() const { return GetParam() == "pg"; }

  // ASSERT_TRUE returns from this helper and not from the test that called it. After a failed
  // statement the test is marked as failed but goes on with its next line.
  void Exec(const std::string& sql, const std::vector<SqlParameter>& parameters = {}) {
    ASSERT_TRUE(item_.ExecuteUpdateSQL(sql.c_str(), parameters)) << item_.GetLastErrorText();
  }

  // Takes ownership of the raw pointer from ExecuteSQL. A failure is recorded without stopping the
  // test, so callers must check for null before they use the result.
  std::unique_ptr<DBResultSet> Query(const std::string& sql) {
    std::unique_ptr<DBResultSet> rs(item_.ExecuteSQL(sql.c_str()));
    EXPECT_NE(rs, nullptr) << item_.GetLastErrorText();
    return rs;
  }

  void Seed() {
    Exec("INSERT INTO ServerConfig (Id, ServiceName, MailStoreType, ORVVersion) VALUES (1, 'alpha', 'Exchange', '5.0.1')");
    Exec("INSERT INTO ServerConfig (Id, ServiceName, MailStoreType, ORVVersion) VALUES (2, 'Beta/Notes', 'Notes', NULL)");
    // An id above 32767 shows whether a getter works in 16 or 32 bits. The empty strings stand in
    // contrast to the NULL version of server 2.
    Exec("INSERT INTO ServerConfig (Id, ServiceName, MailStoreType, ORVVersion) VALUES (40000, 'gamma', '', '')");
    Exec("INSERT INTO UserConfig (Id, ServerConfigId, DisplayName, Username, MailboxSMTPAddr) VALUES (?, 1, ?, 'zoe', 'zoe@example.com')",
         {SqlParameter::Int32(1), SqlParameter::Text(kZoe)});
    // An empty display name sorts before the others, and it must be read as a value, unlike the
    // NULL user name next to it.
    Exec("INSERT INTO UserConfig (Id, ServerConfigId, DisplayName, Username, MailboxSMTPAddr) VALUES (2, 1, '', NULL, 'b@example.com')");
    Exec("INSERT INTO UserConfig (Id, ServerConfigId, DisplayName, Username, MailboxSMTPAddr) VALUES (70000, 1, 'Carl', 'carl', 'carl@example.com')");
    Exec("INSERT INTO UserConfig (Id, ServerConfigId, DisplayName, Username, MailboxSMTPAddr) VALUES (3, 1, 'Old', 'old', 'old@example.com')");
    Exec("INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer) VALUES (1, '4.2.2.7', '5.1')");
    Exec("INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer) VALUES (2, '4.2.2.1', NULL)");
    Exec("INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer) VALUES (70000, '4.2.2.9', '6.0')");
    Exec("INSERT INTO SyncDeviceMgmtSummary (UserConfigId, AppsVer, PlatformVer) VALUES (3, '4.1.0.0', '4.0')");
    Exec("INSERT INTO SyncDeviceMgmt (UserConfigId, TableId, Data) VALUES (1, 1, 'net_qel_ov_calendar_ota_patcher<t3>1.0.3</t3>')");
    // TableId is 2 while kUsersQuery joins on TableId 1, so user 2 gets a NULL ModuleData although
    // the text itself would match.
    Exec("INSERT INTO SyncDeviceMgmt (UserConfigId, TableId, Data) VALUES (2, 2, 'net_qel_ov_calendar_ota_patcher')");
    Exec("INSERT INTO SyncBackupRestore (UserConfigId, DatabaseName, Data) VALUES (1, 'Calendar DB Patch', ?)",
         {SqlParameter::Bytes(Pattern(300, 3))});
    // A second backup under another name. If the filter on the database name were lost, user 1
    // would appear twice in kUsersQuery.
    Exec("INSERT INTO SyncBackupRestore (UserConfigId, DatabaseName, Data) VALUES (1, 'Other DB', ?)",
         {SqlParameter::Bytes(Pattern(10, 1))});
    // A value of zero length, not NULL in the statement, for the test that expects GetBlob to
    // report it as NULL.
    Exec("INSERT INTO SyncBackupRestore (UserConfigId, DatabaseName, Data) VALUES (70000, 'Calendar DB Patch', ?)",
         {SqlParameter::Bytes({})});
  }

  std::string path_;
  std::string database_;
  // Kept after SetUp so that tests can reconnect with it or open a second connection to the same
  // database.
  std::string text_;
  ADOConnectionItem item_;
};

TEST_P(DbTest, UsersQueryReadsEveryColumnKind) {
  char sql[4096];
  // Selects the account column and server 1. The formatting also turns each %% into a single %, so
  // the database receives like '4.2.2%'.
  std::snprintf(sql, sizeof(sql), kUsersQuery, "MailboxSMTPAddr", 1);
  auto rs = Query(sql);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->GetRecordCount(), 3);

  // Display names in order: "", "Carl", then the non-ASCII one.
  ASSERT_TRUE(rs->HasRecord());
  int32_t id = 0;
  std::string text = "unchanged";
  EXPECT_TRUE(rs->GetLong("Id", &id));
  EXPECT_EQ(id, 2);
  EXPECT_TRUE(rs->GetString("DisplayName", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(rs->GetString("UserAccount", &text));
  EXPECT_EQ(text, "b@example.com");
  // Set again so that the comparison after the failed call proves that a NULL leaves the caller's
  // variable alone.
  text = "unchanged";
  EXPECT_FALSE(rs->GetString("PlatformVer", &text));
  EXPECT_STREQ(rs->GetLastErrorText(), "Value is NULL");
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(rs->GetString("ModuleData", &text));  // module row of another table
  BlobHolder blob;
  EXPECT_FALSE(rs->GetBlob("PatchData", &blob));
  EXPECT_STREQ(rs->GetLastErrorText(), "Value is NULL");
  EXPECT_EQ(blob.Data(), nullptr);
  EXPECT_EQ(blob.Size(), 0);

  rs->MoveNext();
  ASSERT_TRUE(rs->HasRecord());
  EXPECT_TRUE(rs->GetLong("id", &id));  // names match without regard to case
  EXPECT_EQ(id, 70000);
  EXPECT_TRUE(rs->GetString("AppsVer", &text));
  EXPECT_EQ(text, "4.2.2.9");
  // The holder is filled beforehand to show that a failed GetBlob keeps the old content. Callers
  // must go by the return value, since stale bytes may still be there.
  const uint8_t old[] = {0xAA, 0xBB};
  blob.Set(old, 2);
  EXPECT_FALSE(rs->GetBlob("PatchData", &blob));  // zero-length
  EXPECT_STREQ(rs->GetLastErrorText(), "Value is NULL");
  EXPECT_EQ(BlobBytes(blob), (std::vector<uint8_t>{0xAA, 0xBB}));

  rs->MoveNext();
  ASSERT_TRUE(rs->HasRecord());
  std::u16string wide;
  EXPECT_TRUE(rs->GetWString("DisplayName", &wide));
  EXPECT_EQ(wide, kZoe);
  EXPECT_TRUE(rs->GetString("DisplayName", &text));
  // The same name as kZoe, in UTF-8: GetString converts, while GetWString above gives the UTF-16
  // form.
  EXPECT_EQ(text, "Zo\xC3\xAB \xC3\x84rger \xF0\x9F\x98\x80");
  EXPECT_TRUE(rs->GetString("ModuleData", &text));
  EXPECT_EQ(text, "net_qel_ov_calendar_ota_patcher<t3>1.0.3</t3>");
  EXPECT_TRUE(rs->GetString("PlatformVer", &text));
  EXPECT_EQ(text, "5.1");
  EXPECT_TRUE(rs->GetBlob("PatchData", &blob)) << rs->GetLastErrorText();
  EXPECT_EQ(BlobBytes(blob), Pattern(300, 3));

  // Moving past the last row is allowed. From there the getters fail with their own text instead
  // of repeating the last row.
  rs->MoveNext();
  EXPECT_FALSE(rs->HasRecord());
  EXPECT_FALSE(rs->GetLong("Id", &id));
  EXPECT_STREQ(rs->GetLastErrorText(), "EOF reached");
}

TEST_P(DbTest, StaticCursorCountsExactlyAndMovesBothWays) {
  auto rs = Query(kServersQuery);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->GetRecordCount(), 3);
  int32_t id = 0;
  rs->MoveLast();
  // GetShort reports success even when the value does not fit: it keeps the low 16 bits, and 40000
  // - 65536 gives -25536. Ids that may pass 32767 need GetLong.
  EXPECT_TRUE(rs->GetShort("Id", &id));
  EXPECT_EQ(id, -25536);  // 40000 in 16 bits
  EXPECT_TRUE(rs->GetLong("Id", &id));
  EXPECT_EQ(id, 40000);
  rs->MovePrevious();
  std::string name;
  EXPECT_TRUE(rs->GetString("ServiceName", &name));
  EXPECT_EQ(name, "Beta/Notes");
  EXPECT_FALSE(rs->GetString("ORVVersion", &name));
  EXPECT_STREQ(rs->GetLastErrorText(), "Value is NULL");
  rs->MoveFirst();
  EXPECT_TRUE(rs->GetShort("Id", &id));
  EXPECT_EQ(id, 1);

  // A query that matches nothing still gives a result set, with a count of 0. Null is left for
  // statements that fail or produce no rows at all.
  auto none = Query("SELECT Id FROM ServerConfig WHERE Id = 12345");
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->HasRecord());
  EXPECT_EQ(none->GetRecordCount(), 0);
  EXPECT_FALSE(none->GetShort("Id", &id));
  EXPECT_STREQ(none->GetLastErrorText(), "EOF reached");
}

// A static cursor: asking the count part-way leaves the cursor where it
// stood, and it moves across both ends and back.
TEST_P(DbTest, StaticCursorCountPartWayAndMovesAcrossBothEnds) {
  auto rs = Query(kServersQuery);
  ASSERT_NE(rs, nullptr);
  // Reads the id under the cursor to show where it stands. It records a failure if the cursor is
  // not on a row, so it is not used beyond either end.
  auto idHere = [&] {
    int32_t id = 0;
    EXPECT_TRUE(rs->GetLong("Id", &id)) << rs->GetLastErrorText();
    return id;
  };
  const int32_t first = idHere();
  rs->MoveNext();
  const int32_t second = idHere();
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(idHere(), second) << "counting does not move the cursor";
  // The cursor stands on the second of three rows: the first move reaches the last row, the second
  // goes past the end.
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_FALSE(rs->HasRecord());
  EXPECT_EQ(rs->GetRecordCount(), 3);
  // From past the end, one step back lands on the last row, not on the one before it.
  rs->MovePrevious();
  EXPECT_EQ(idHere(), 40000);
  rs->MovePrevious();
  rs->MovePrevious();
  EXPECT_EQ(idHere(), first);
  rs->MovePrevious();  // before the first row
  int32_t id = 0;
  EXPECT_FALSE(rs->GetLong("Id", &id));
  // The place before the first row is the limit. A further step back throws, and the MoveNext that
  // follows shows that the position was kept.
  EXPECT_THROW(rs->MovePrevious(), std::exception);
  rs->MoveNext();
  EXPECT_EQ(idHere(), first);
  rs->MoveLast();
  EXPECT_EQ(idHere(), 40000);
  EXPECT_EQ(rs->GetRecordCount(), 3);
}

TEST_P(DbTest, GettersReportMissingArgumentsUnknownColumnsAndNonDates) {
  auto rs = Query(kServersQuery);
  ASSERT_NE(rs, nullptr);
  std::string text;
  int32_t number = 0;
  EXPECT_FALSE(rs->GetString(nullptr, &text));
  EXPECT_STREQ(rs->GetLastErrorText(), "Null pointer passed in");
  EXPECT_FALSE(rs->GetLong("Id", nullptr));
  EXPECT_STREQ(rs->GetLastErrorText(), "Null pointer passed in");
  // An unknown name gives its own error text, different from that of a NULL value, so a misspelt
  // column can be told from missing data.
  EXPECT_FALSE(rs->GetLong("NoSuchColumn", &number));
  EXPECT_STREQ(rs->GetLastErrorText(),
               "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  os::SystemTime when;
  // The first row holds 'alpha' here, which cannot be turned into a date.
  EXPECT_FALSE(rs->GetSystemTime("ServiceName", &when));
  EXPECT_STREQ(rs->GetLastErrorText(), "Type mismatch.");
}

// A reader that finds its columns once and takes them by place gets what
// the named getters give, row after row, errors included.
TEST_P(DbTest, ColumnsTakenByPlaceAnswerAsByName) {
  char sql[4096];
  std::snprintf(sql, sizeof(sql), kUsersQuery, "MailboxSMTPAddr", 1);
  auto rs = Query(sql);
  ASSERT_NE(rs, nullptr);
  // Places count from 0 in select order, and the lookup ignores letter case. An unknown or null
  // name gives -1, which the getters by place then refuse as out of range.
  const int32_t id = rs->ColumnIndex("id");
  const int32_t texts[] = {rs->ColumnIndex("DisplayName"), rs->ColumnIndex("PlatformVer"),
                           rs->ColumnIndex("ModuleData")};
  const char* names[] = {"DisplayName", "PlatformVer", "ModuleData"};
  const int32_t patch = rs->ColumnIndex("PatchData");
  EXPECT_EQ(id, 0);
  EXPECT_EQ(rs->ColumnIndex("NoSuchColumn"), -1);
  EXPECT_EQ(rs->ColumnIndex(nullptr), -1);
  int rows = 0;
  for (; rs->HasRecord(); rs->MoveNext(), ++rows) {
    // The two starting values differ, so the comparison fails if both getters return without
    // writing.
    int64_t byPlace = -1;
    int64_t byName = -2;
    EXPECT_EQ(rs->GetInt64At(id, &byPlace), rs->GetInt64("Id", &byName));
    EXPECT_EQ(byPlace, byName);
    for (size_t i = 0; i < std::size(texts); ++i) {
      std::string placeText = "start";
      std::string nameText = "start";
      const bool placeRead = rs->GetStringAt(texts[i], &placeText);
      // Copied at once, because the getter by name writes its error to the same place.
      const std::string placeError = rs->GetLastErrorText();
      EXPECT_EQ(placeRead, rs->GetString(names[i], &nameText)) << names[i];
      EXPECT_EQ(placeText, nameText) << names[i];
      if (!placeRead) {
        EXPECT_EQ(placeError, rs->GetLastErrorText()) << names[i];
      }
    }
    BlobHolder placeBlob;
    BlobHolder nameBlob;
    EXPECT_EQ(rs->GetBlobAt(patch, &placeBlob), rs->GetBlob("PatchData", &nameBlob));
    EXPECT_EQ(BlobBytes(placeBlob), BlobBytes(nameBlob));
  }
  EXPECT_EQ(rows, 3);
  std::string text;
  EXPECT_FALSE(rs->GetStringAt(texts[0], &text));
  EXPECT_STREQ(rs->GetLastErrorText(), "EOF reached");

  // The first result has run past its end, where the answer is "EOF reached". A fresh one that
  // stands on a row is needed to see the error for a wrong place.
  auto again = Query(sql);
  ASSERT_NE(again, nullptr);
  for (int32_t wrong : {-1, 99}) {
    EXPECT_FALSE(again->GetStringAt(wrong, &text));
    EXPECT_STREQ(again->GetLastErrorText(),
                 "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  }
  EXPECT_FALSE(again->GetInt64At(id, nullptr));
  EXPECT_STREQ(again->GetLastErrorText(), "Null pointer passed in");
}

// A text value ends at its first NUL, as a counted string of the database
// ends in the program's own strings. PostgreSQL text cannot hold one.
TEST_P(DbTest, TextEndsAtItsFirstNul) {
  if (Pg()) GTEST_SKIP() << "PostgreSQL text holds no NUL";
  // The value in Plain is five characters long with the NUL in the middle. Wide puts a non-ASCII
  // letter before the NUL, so the cut is also checked where UTF-8 needs more bytes than
  // characters.
  auto rs = Query("SELECT 'ab' || char(0) || 'cd' AS Plain, 'Zo' || char(235) || char(0) || 'x' AS Wide");
  ASSERT_NE(rs, nullptr);
  ASSERT_TRUE(rs->HasRecord());
  std::string text;
  EXPECT_TRUE(rs->GetString("Plain", &text));
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(rs->GetString("Wide", &text));
  EXPECT_EQ(text, "Zo\xC3\xAB");
  std::u16string wide;
  EXPECT_TRUE(rs->GetWString("Plain", &wide));
  EXPECT_EQ(wide, u"ab");
}

// Column lookups are remembered by the name's address: the same buffer must
// still find each column by what it holds, in any letter case, within a
// result set and in the next one with its columns in another order.
TEST_P(DbTest, ColumnNamesAreFoundByTheirTextWhateverBufferHoldsThem) {
  // Declared outside the block below so that its address stays the same for both result sets,
  // while the text in it changes.
  char name[32];
  std::string text;
  {
    auto rs = Query("SELECT ServiceName, MailStoreType FROM ServerConfig WHERE Id = 1");
    ASSERT_NE(rs, nullptr);
    std::snprintf(name, sizeof name, "%s", "ServiceName");
    ASSERT_TRUE(rs->GetString(name, &text));
    EXPECT_EQ(text, "alpha");
    std::snprintf(name, sizeof name, "%s", "MAILSTORETYPE");
    ASSERT_TRUE(rs->GetString(name, &text));
    EXPECT_EQ(text, "Exchange");
    std::snprintf(name, sizeof name, "%s", "servicename");
    ASSERT_TRUE(rs->GetString(name, &text));
    EXPECT_EQ(text, "alpha");
    // One letter short of the name found just before in this buffer. A lookup that trusted the
    // address, or compared only the start, would wrongly succeed.
    std::snprintf(name, sizeof name, "%s", "ServiceNam");
    EXPECT_FALSE(rs->GetString(name, &text));
  }
  // The columns have changed places: ServiceName was at 0 and is now at 1. A place remembered from
  // the earlier result would return 'Exchange' instead of 'alpha'.
  auto rs = Query("SELECT MailStoreType, ServiceName FROM ServerConfig WHERE Id = 1");
  ASSERT_NE(rs, nullptr);
  std::snprintf(name, sizeof name, "%s", "ServiceName");
  ASSERT_TRUE(rs->GetString(name, &text));
  EXPECT_EQ(text, "alpha");
  std::snprintf(name, sizeof name, "%s", "MailStoreType");
  ASSERT_TRUE(rs->GetString(name, &text));
  EXPECT_EQ(text, "Exchange");
}

TEST_P(DbTest, ReadsDatesAsCalendarFieldsAndSeconds) {
  Exec("CREATE TABLE Stamps (Id INTEGER, Small SMALLINT, At TIMESTAMP)");
  Exec("INSERT INTO Stamps VALUES (1, -7, '2007-07-16 13:45:30')");
  Exec("INSERT INTO Stamps VALUES (2, 300, '1969-12-31 23:59:59')");
  Exec("INSERT INTO Stamps VALUES (3, NULL, NULL)");
  auto rs = Query("SELECT Id, Small, At FROM Stamps ORDER BY Id");
  ASSERT_NE(rs, nullptr);
  os::SystemTime t;
  ASSERT_TRUE(rs->GetSystemTime("At", &t)) << rs->GetLastErrorText();
  EXPECT_EQ(t.year, 2007);
  EXPECT_EQ(t.month, 7);
  EXPECT_EQ(t.day, 16);
  EXPECT_EQ(t.dayOfWeek, 1);  // a Monday
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 30);
  int32_t seconds = 0;
  EXPECT_TRUE(rs->GetTime("At", &seconds));
  // The stored fields count as UTC: 13710 days of 86400 seconds plus 49530 seconds for 13:45:30
  // make 1184593530. A shift to local time would change this number.
  EXPECT_EQ(seconds, 1184593530);
  int32_t small = 0;
  EXPECT_TRUE(rs->GetShort("Small", &small));
  EXPECT_EQ(small, -7);
  rs->MoveNext();
  EXPECT_TRUE(rs->GetTime("At", &seconds));
  // One second before 1970 is a valid result of -1, so that value cannot signal an error; success
  // is told by the return value alone.
  EXPECT_EQ(seconds, -1);
  rs->MoveNext();
  seconds = 99;
  EXPECT_FALSE(rs->GetTime("At", &seconds));
  EXPECT_STREQ(rs->GetLastErrorText(), "Value is NULL");
  EXPECT_EQ(seconds, 99);
  EXPECT_FALSE(rs->GetShort("Small", &small));
}

TEST_P(DbTest, LargeValuesComeBackWholeOnBothCursors) {
  // 102400 bytes here, and below 30000 characters that take one, two or three bytes in UTF-8,
  // 60000 bytes in all. Values of this size show whether data that arrives in pieces is joined
  // without loss, even where a piece ends inside a character.
  std::vector<uint8_t> big = Pattern(100 * 1024, 11);
  std::u16string longText;
  for (int i = 0; i < 30000; ++i) longText += (i % 3 == 0) ? u'\u00E9' : (i % 3 == 1) ? u'x' : u'\u4E2D';
  Exec("INSERT INTO SyncBackupRestore (UserConfigId, DatabaseName, Data) VALUES (9, 'Big', ?)",
       {SqlParameter::Bytes(big)});
  Exec("INSERT INTO SyncDeviceMgmt (UserConfigId, TableId, Data) VALUES (9, 1, ?)", {SqlParameter::Text(longText)});
  const char* sql =
      "SELECT b.Data AS PatchData, m.Data AS ModuleData FROM SyncBackupRestore b, SyncDeviceMgmt m "
      "WHERE b.UserConfigId = 9 AND m.UserConfigId = 9";
  for (bool forwardOnly : {false, true}) {
    // Both kinds of cursor must give the same values. ModuleData is read first although it is the
    // second column selected.
    std::unique_ptr<DBResultSet> rs(forwardOnly ? item_.ExecuteSQLFwdCurOnly(sql) : item_.ExecuteSQL(sql));
    ASSERT_NE(rs, nullptr) << item_.GetLastErrorText();
    BlobHolder blob;
    std::u16string wide;
    // Columns may be read in any order; the row was fetched whole.
    EXPECT_TRUE(rs->GetWString("ModuleData", &wide));
    EXPECT_EQ(wide, longText);
    EXPECT_TRUE(rs->GetBlob("PatchData", &blob));
    EXPECT_EQ(BlobBytes(blob), big);
  }
}

TEST_P(DbTest, SyncRequestStatementsRunAsWritten) {
  auto found = Query(Fill(kFindRecord, 1));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetRecordCount(), 1);
  // Deletes the one matching record of user 1; the 'Other DB' record does not match. The find
  // statement then gives an empty result, not an error.
  Exec(Fill(kDeleteRecord, 1));
  EXPECT_EQ(Query(Fill(kFindRecord, 1))->GetRecordCount(), 0);
  Exec(Fill(kDeleteRecord, 1));  // matches no row: still a success

  EXPECT_EQ(Query(Fill(kFindRequest, 1))->GetRecordCount(), 0);
  Exec(Fill(kInsertRequest, 1));
  // A row for a second user, so that the last check also shows kFindRequest picking out user 1
  // alone.
  Exec(Fill(kInsertRequest, 70000));
  auto requests = Query("SELECT Id, UserConfigID, SyncDataSourceId, CmdID, Operation, DbType, GUID, UID, Locked, "
                        "Flag FROM SyncRequest ORDER BY Id");
  ASSERT_NE(requests, nullptr);
  ASSERT_EQ(requests->GetRecordCount(), 2);
  int32_t first = 0, second = 0, value = 0;
  std::string dbType;
  EXPECT_TRUE(requests->GetLong("Id", &first));
  EXPECT_TRUE(requests->GetLong("UserConfigId", &value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(requests->GetLong("CmdID", &value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(requests->GetLong("SyncDataSourceId", &value));
  EXPECT_EQ(value, 11109);
  EXPECT_TRUE(requests->GetString("DbType", &dbType));
  EXPECT_EQ(dbType, "Calendar DB Patch");
  requests->MoveNext();
  EXPECT_TRUE(requests->GetLong("Id", &second));
  EXPECT_GT(second, first);  // numbered by the database
  EXPECT_EQ(Query(Fill(kFindRequest, 1))->GetRecordCount(), 1);
}

TEST_P(DbTest, ForwardOnlyCursorStreams) {
  std::unique_ptr<DBResultSet> rs(item_.ExecuteSQLFwdCurOnly(kServersQuery));
  ASSERT_NE(rs, nullptr) << item_.GetLastErrorText();
  // The rows are still to be fetched, so their number is unknown and -1 is returned. Code that
  // needs a count has to use ExecuteSQL.
  EXPECT_EQ(rs->GetRecordCount(), -1);
  std::vector<int32_t> ids;
  while (rs->HasRecord()) {
    int32_t id = 0;
    EXPECT_TRUE(rs->GetLong("Id", &id));
    ids.push_back(id);
    rs->MoveNext();
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 40000}));

  // A statement without rows gives no result set and leaves the last error.
  item_.SetError("earlier", 5);
  // The update is carried out although null comes back, as the query below confirms. Null alone
  // therefore does not mean failure here; the untouched error record shows the difference.
  EXPECT_EQ(item_.ExecuteSQLFwdCurOnly("UPDATE ServerConfig SET ORVVersion = '6' WHERE Id = 1"), nullptr);
  EXPECT_STREQ(item_.GetLastErrorText(), "earlier");
  EXPECT_EQ(item_.GetLastErrorCode(), 5);
  auto check = Query("SELECT ORVVersion FROM ServerConfig WHERE Id = 1");
  std::string version;
  EXPECT_TRUE(check->GetString("ORVVersion", &version));
  EXPECT_EQ(version, "6");
}

// Rows taken a page at a time answer, row by row, as the result set's own
// getters did on the same row of the same query: values, NULLs and errors
// alike, whether a row was the one the result stood on or read straight
// into the page, and in pages of every size.
TEST_P(DbTest, RowsTakenIntoPagesAnswerAsTheResultSet) {
  // Gives the second row a text of more than 18000 bytes in UTF-8, and the update after it a blob
  // of 20000 bytes, so the pages must also carry long values that sit between short rows.
  Exec("INSERT INTO SyncDeviceMgmt (UserConfigId, TableId, Data) VALUES (70000, 1, ?)",
       {SqlParameter::Text(u"net_qel_ov_calendar_ota_patcher<t3>" + std::u16string(9000, u'\u00E9') + u"</t3>")});
  Exec("UPDATE SyncBackupRestore SET Data = ? WHERE UserConfigId = 70000",
       {SqlParameter::Bytes(Pattern(20000, 5))});
  char sql[4096];
  std::snprintf(sql, sizeof(sql), kUsersQuery, "MailboxSMTPAddr", 1);
  const std::vector<std::vector<std::string>> expected = AnswersOf(item_, sql, 8);
  ASSERT_EQ(expected.size(), 3u);
  // For three rows, sizes 1 and 2 need several pages, 3 can hold them exactly and 10 leaves room
  // to spare.
  for (size_t most : {1, 2, 3, 10}) {
    SCOPED_TRACE(most);
    EXPECT_EQ(AnswersOf(item_, sql, 8, most), expected);
  }
  // Only a result read forward only hands its rows over.
  auto scrollable = Query(sql);
  ASSERT_NE(scrollable, nullptr);
  DBRowPage page;
  EXPECT_THROW(scrollable->TakeRows(&page, 5), std::exception);
}

// Every kind of column the data layer reads (16-, 32- and 64-bit integers,
// dates, text and bytes, each also NULL) answers from a page as from the
// result set, conversions and their errors included.
TEST_P(DbTest, EveryColumnKindAnswersFromAPageAsFromTheResultSet) {
  // The two databases differ only in the name of the byte type. The values below include
  // 9000000000, which needs more than 32 bits, and the text '42', which can be read as a number.
  Exec(Pg() ? "CREATE TABLE Kinds (S smallint, I integer, B bigint, D timestamp, T text, Y bytea)"
            : "CREATE TABLE Kinds (S smallint, I integer, B bigint, D timestamp, T text, Y blob)");
  Exec("INSERT INTO Kinds VALUES (-12, 70000, 9000000000, '2026-12-18 09:15:30', '42', ?)",
       {SqlParameter::Bytes(Pattern(40, 9))});
  Exec("INSERT INTO Kinds VALUES (NULL, NULL, NULL, NULL, NULL, NULL)");
  // SQLite sorts NULL first and PostgreSQL sorts it last, so the two rows come in a different
  // order. The test compares whole results and does not depend on which row is first.
  const std::string sql = "SELECT S, I, B, D, T, Y FROM Kinds ORDER BY I";
  const std::vector<std::vector<std::string>> expected = AnswersOf(item_, sql, 6);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(AnswersOf(item_, sql, 6, 1), expected);
  EXPECT_EQ(AnswersOf(item_, sql, 6, 2), expected);
}

// A driver error part-way through a page is thrown once the rows read
// before it are in the page, and ends the result.
TEST_P(DbTest, ErrorPartWayThroughAPageKeepsTheRowsBeforeIt) {
  // SQLite raises the overflow on the row it steps to; PostgreSQL on the
  // fetch of the block of rows that holds the division by zero.
  const char* sql = Pg() ? "SELECT g, 10 / (g - 1500) AS Q FROM generate_series(1, 2000) g"
                         : "SELECT Id, abs(-9223372036854775807 - (Id / 2)) AS Q FROM ServerConfig ORDER BY Id";
  // In SQLite, Id 1 gives 1 / 2 = 0 and a value that abs can still return; Id 2 gives 1, which
  // reaches the lowest 64-bit number, and abs overflows. In PostgreSQL the divisor is zero at g =
  // 1500.
  std::unique_ptr<DBResultSet> rs(item_.ExecuteSQLFwdCurOnly(sql));
  ASSERT_NE(rs, nullptr) << item_.GetLastErrorText();
  DBRowPage page;
  EXPECT_THROW(rs->TakeRows(&page, 5000), std::exception);
  ASSERT_GE(page.Rows(), 1u);
  // SQLite must leave exactly one row. PostgreSQL loses the whole block that contains the failing
  // row, so fewer than the 1499 good rows arrive.
  ASSERT_LT(page.Rows(), Pg() ? 1499u : 2u);
  for (size_t row = 0; row < page.Rows(); ++row) {
    int64_t first = 0;
    EXPECT_TRUE(page.GetInt64At(row, 0, &first)) << page.GetLastErrorText();
    // The first column counts up from 1 in both queries, so this shows that the rows kept are the
    // leading ones, with no gap.
    EXPECT_EQ(first, static_cast<int64_t>(row + 1));
  }
  EXPECT_FALSE(rs->HasRecord());
}

TEST_P(DbTest, FailedStatementsKeepTheCatalogueTextAndCode) {
  struct Case {
    const char* sql;
    os::ado::ErrorCode pgCode;
  } cases[] = {
      {"select * from NoSuchTable", kNoTable},
      {"selec Id from ServerConfig", kErrorsInCommand},
  };
  // SQLite reports every statement error with the general SQLSTATE HY000.
  for (const Case& c : cases) {
    // The same statement goes through all three ways to execute. The message names the method that
    // was called, while the code comes from the driver's answer and must be the same for all.
    os::ado::ErrorCode code = Pg() ? c.pgCode : os::ado::kFail;
    EXPECT_EQ(item_.ExecuteSQL(c.sql), nullptr);
    EXPECT_EQ(item_.GetLastErrorText(), "ADOConnectionItem::ExecuteSQL(): Could not execute SQL Command \"" + std::string(c.sql) + "\".");
    EXPECT_EQ(item_.GetLastErrorCode(), code) << c.sql;
    EXPECT_EQ(item_.ExecuteSQLFwdCurOnly(c.sql), nullptr);
    EXPECT_EQ(item_.GetLastErrorText(), "ADOConnectionItem::ExecuteSQLFwdCurOnly(): Could not execute SQL Command \"" + std::string(c.sql) + "\".");
    EXPECT_EQ(item_.GetLastErrorCode(), code) << c.sql;
    EXPECT_FALSE(item_.ExecuteUpdateSQL(c.sql));
    EXPECT_EQ(item_.GetLastErrorText(), "ADOConnectionItem::ExecuteUpdateSQL(): Could not execute SQL Command \"" + std::string(c.sql) + "\".");
    EXPECT_EQ(item_.GetLastErrorCode(), code) << c.sql;
  }
  // The connection is still usable after the failures.
  EXPECT_TRUE(item_.ValidateConnection()) << item_.GetLastErrorText();
}

TEST_P(DbTest, LastErrorKeepsTheDriverDiagnosticOfAFailedStatement) {
  struct Case {
    const char* sql;
    const char* pgState;
  } cases[] = {
      {"select * from NoSuchTable", "42P01"},
      {"selec Id from ServerConfig", "42601"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(item_.ExecuteSQL(c.sql), nullptr);
    if (Pg()) {
      EXPECT_STREQ(item_.GetLastSqlState(), c.pgState) << c.sql;
    } else {
      // SQLite: the general SQLSTATE and its own result code for an SQL error.
      EXPECT_STREQ(item_.GetLastSqlState(), "HY000") << c.sql;
      EXPECT_EQ(item_.GetLastNativeError(), 1) << c.sql;
    }
  }
  // A failure that never reached the driver replaces the whole record.
  EXPECT_FALSE(item_.ExecuteUpdateSQL(nullptr));
  // A null statement is refused with the invalid-argument code. The SQLSTATE and native error must
  // be cleared as well, or the values of the last failed query would seem to belong to this
  // failure.
  EXPECT_EQ(item_.GetLastErrorCode(), static_cast<int32_t>(0x80070057u));
  EXPECT_STREQ(item_.GetLastSqlState(), "");
  EXPECT_EQ(item_.GetLastNativeError(), 0);
}

TEST_P(DbTest, ErrorsRaisedWhileRowsAreProducedFailTheStatement) {
  // SQLite raises the overflow while stepping through rows; PostgreSQL
  // reports the division while executing.
  const char* sql = Pg() ? "SELECT 10 / (Id - 2) AS Q FROM ServerConfig ORDER BY Id"
                         : "SELECT abs(-9223372036854775807 - Id) AS Q FROM ServerConfig ORDER BY Id";
  // For SQLite, Id 1 already overflows, so there is no good row before the error. In PostgreSQL
  // the second row, Id 2, divides by zero. Both must fail the call itself, not a later read.
  EXPECT_EQ(item_.ExecuteSQL(sql), nullptr);
  EXPECT_NE(item_.GetLastErrorCode(), 0);
  EXPECT_EQ(item_.ExecuteSQLFwdCurOnly(sql), nullptr);
  EXPECT_EQ(item_.GetLastErrorText(),
            "ADOConnectionItem::ExecuteSQLFwdCurOnly(): Could not execute SQL Command \"" + std::string(sql) + "\".");
}

TEST_P(DbTest, ReconnectDisconnectAndValidate) {
  EXPECT_TRUE(item_.ValidateConnection());
  EXPECT_TRUE(item_.ConnectToDB(text_.c_str())) << item_.GetLastErrorText();  // closes, then opens again
  EXPECT_TRUE(item_.ValidateConnection()) << item_.GetLastErrorText();
  // Left open on purpose while the connection is closed, to see what a result set does when it
  // outlives its connection.
  std::unique_ptr<DBResultSet> open(item_.ExecuteSQLFwdCurOnly(kServersQuery));
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(item_.DisconnectFromDB());
  // Disconnecting again is a success, so callers need not track whether the connection is still
  // open.
  EXPECT_TRUE(item_.DisconnectFromDB());
  EXPECT_FALSE(item_.ValidateConnection());
  EXPECT_EQ(std::string(item_.GetLastErrorText()),
            "ADOConnectionItem::ValidateConnection(): COM Error 0x800A0E78 - Cannot validate database connection");
  EXPECT_EQ(item_.ExecuteSQL(kServersQuery), nullptr);
  // The stream of a closed connection has ended without touching freed handles.
  EXPECT_THROW(open->MoveNext(), std::exception);
  EXPECT_TRUE(item_.ConnectToDB(text_.c_str()));
  EXPECT_TRUE(item_.ValidateConnection());
}

TEST_P(DbTest, TransactionsCommitAndRollBack) {
  ASSERT_TRUE(item_.BeginTrans()) << item_.GetLastErrorText();
  // The user ids 501 to 503 do not occur in the seeded data, so each count below depends on this
  // test's own inserts.
  Exec(Fill(kInsertRequest, 501));
  ASSERT_TRUE(item_.RollbackTrans()) << item_.GetLastErrorText();
  EXPECT_EQ(Query(Fill(kFindRequest, 501))->GetRecordCount(), 0);

  ASSERT_TRUE(item_.BeginTrans());
  Exec(Fill(kInsertRequest, 502));
  ASSERT_TRUE(item_.CommitTrans()) << item_.GetLastErrorText();
  EXPECT_EQ(Query(Fill(kFindRequest, 502))->GetRecordCount(), 1);

  // No transaction is open after the commit, so a second commit fails.
  EXPECT_FALSE(item_.CommitTrans());
  EXPECT_STREQ(item_.GetLastErrorText(), "ADOConnectionItem::CommitTrans(): COM Error 0x80004005 - Cannot commit transaction");
  // Autocommit is back on: a second connection sees new rows at once.
  Exec(Fill(kInsertRequest, 503));
  ADOConnectionItem other;
  ASSERT_TRUE(other.ConnectToDB(text_.c_str()));
  // An insert left in an open transaction would be invisible here, which is why the check uses
  // another connection.
  std::unique_ptr<DBResultSet> seen(other.ExecuteSQL(Fill(kFindRequest, 503).c_str()));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->GetRecordCount(), 1);
}

TEST_P(DbTest, StoredProcedureNamesCannotCarrySql) {
  // The name carries a semicolon and a second statement. The call has to fail with an error from
  // ExecuteStoredProcedure, and the connection must still work afterwards.
  StoredProcedure procedure{"x; DROP TABLE ServerConfig", {}};
  EXPECT_FALSE(item_.ExecuteStoredProcedure(procedure));
  // rfind with position 0 tests whether the text starts with this prefix; what follows it is left
  // open.
  EXPECT_EQ(std::string(item_.GetLastErrorText()).rfind("ADOConnectionItem::ExecuteStoredProcedure(): ", 0), 0u);
  EXPECT_TRUE(item_.ValidateConnection());
}

// The driver name becomes the last part of the test name, so a failure shows which database it
// came from.
INSTANTIATE_TEST_SUITE_P(Drivers, DbTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
