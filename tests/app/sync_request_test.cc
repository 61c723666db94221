// Synchronisation requests on SQLite and PostgreSQL through their real
// drivers: one user at a time, and for the users a survey noted.
#include "app/sync_request.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_settings.h"
#include "app/server_catalogue.h"
#include "app/server_survey.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "tests/app/driver_run.h"
#include "tests/app/demo_db_test.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/test_db.h"
#include "tests/common/log_capture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using surveytest::DemoDb;
using Ids = std::vector<int32_t>;

// Fixture that gives every test its own demo database and opens it as the connection in the
// process-wide RunSettings. InvokeSyncRequest takes only a user id, so that shared connection has
// to be open before a test calls it. The helpers below look at the results through connections of
// their own.
class SyncRequestTest : public surveytest::DemoDbTest {
 protected:
  void SetUp() override {
    DemoDbTest::SetUp();
    // A skip or a fatal failure inside the base SetUp only leaves that function, so it is checked
    // here; going on would open a database that was not set up.
    if (IsSkipped() || HasFailure()) return;
    ASSERT_TRUE(RunSettings::Instance().OpenConnection(db_.ConnectionText().c_str()));
    connection_ = RunSettings::Instance().GetConnection();
  }

  // The user ids a query returns, in its order, read on a connection of the test's own.
  Ids Query(const std::string& sql) { return surveytest::QueryUserIds(db_, sql); }
  // Users who still have a stored 'Calendar DB Patch' record, in ascending order so that the
  // result can be compared directly with the id lists below.
  Ids StoredRecords() {
    return Query("SELECT UserConfigId FROM SyncBackupRestore WHERE DatabaseName = 'Calendar DB Patch' "
                 "ORDER BY UserConfigId");
  }
  // One id per request row, so a second request for the same user would show up as a repeated id.
  // The alias gives the column the name QueryUserIds reads.
  Ids Requests() { return Query("SELECT UserConfigID AS UserConfigId FROM SyncRequest ORDER BY UserConfigID, Id"); }

  // Makes the database itself reject new requests for one user, while inserts for others pass. The
  // trigger has a fixed name and stays for the rest of the test, so this can be called once per
  // database.
  void RefuseRequestsFor(int32_t userId) {
    const std::string id = std::to_string(userId);
    if (db_.SqliteData()) {
      // Also used for "tds", whose data lies in a SQLite file. ABORT fails the INSERT and undoes
      // what that statement did.
      surveytest::Exec(db_, "CREATE TRIGGER refuse BEFORE INSERT ON SyncRequest WHEN NEW.UserConfigID = " + id +
                                " BEGIN SELECT RAISE(ABORT, 'request refused'); END");
    } else {
      // A PostgreSQL trigger has to call a function, so the test on the user id sits in there.
      // RETURN NEW lets the other users' rows through; returning null would drop them without an
      // error.
      surveytest::Exec(db_, "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.UserConfigID = " + id +
                                " THEN RAISE EXCEPTION 'request refused'; END IF; RETURN NEW; END $$ "
                                "LANGUAGE plpgsql");
      surveytest::Exec(db_, "CREATE TRIGGER refuse BEFORE INSERT ON SyncRequest FOR EACH ROW EXECUTE FUNCTION "
                            "refuse()");
    }
  }

  // The driver's loop over every server with -invokesync.
  bool SurveyAllWithInvokeSync() {
    RunSettings& settings = RunSettings::Instance();
    settings.SetAllServers(true);
    settings.SetServiceName("ALL");
    settings.SetInvokeSync(true);
    ServerCatalogue catalogue;
    if (!LoadServers(catalogue)) return false;
    os::SystemTime start;
    start.year = 2008;
    start.month = 3;
    start.day = 3;
    // Servers are surveyed one after the other on the shared connection, and the first one that
    // fails ends the loop.
    for (const auto& [id, name] : catalogue) {
      if (!RunServerSurvey(*settings.GetConnection(), id, name, start)) return false;
    }
    return true;
  }

  ADOConnectionItem* connection_ = nullptr;
};

// Users with a stored record in the fresh demo data, ascending as StoredRecords returns them.
const Ids kStoredAtStart = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1009, 1011, 1012, 1013, 1014, 2001,
                            2003, 2004, 2005, 2006, 2007, 2008, 3001, 3003, 3005, 3006, 40001};
// Users whose status is Error, Awaiting Patch or Helper not installed.
const Ids kNoted = {1006, 1007, 1008, 1009, 1010, 1011, 1012, 2002, 2003,
                    2005, 2007, 2008, 2009, 3002, 3003, 3004, 3006};

// Keeps the order of `all` and ignores ids in `removed` that `all` lacks. The survey test needs
// this: user 1008, for instance, is noted but has no stored record to take away.
Ids Without(const Ids& all, const Ids& removed) {
  Ids out;
  for (int32_t id : all) {
    if (std::find(removed.begin(), removed.end(), id) == removed.end()) out.push_back(id);
  }
  return out;
}

TEST_P(SyncRequestTest, DeletesTheRecordAndAddsOneRequest) {
  // Checks the starting data first, so that a later difference can be put down to the call under
  // test.
  ASSERT_EQ(StoredRecords(), kStoredAtStart);
  LogCapture log;
  EXPECT_TRUE(InvokeSyncRequest(1001));
  EXPECT_THAT(log.Texts(), ElementsAre("InvokeSyncRequest: Successfully added sync request for user 1001"));
  EXPECT_EQ(StoredRecords(), Without(kStoredAtStart, {1001}));
  EXPECT_EQ(Requests(), Ids{1001});

  // The row is read on a second connection, so the check does not depend on the state of the
  // connection that wrote it.
  ADOConnectionItem reader;
  ASSERT_TRUE(reader.ConnectToDB(db_.ConnectionText().c_str()));
  std::unique_ptr<DBResultSet> row(
      reader.ExecuteSQL("SELECT SyncDataSourceId, CmdID, Operation, DbType, GUID, UID, Locked, Flag FROM SyncRequest"));
  ASSERT_TRUE(row && row->HasRecord());
  int32_t v = 0;
  std::string dbType;
  const std::pair<const char*, int32_t> expected[] = {{"SyncDataSourceId", 11109}, {"CmdID", -1}, {"Operation", 6},
                                                      {"GUID", -1}, {"UID", -1}, {"Locked", 0}, {"Flag", 0}};
  for (const auto& [column, value] : expected) {
    ASSERT_TRUE(row->GetLong(column, &v)) << column;
    EXPECT_EQ(v, value) << column;
  }
  ASSERT_TRUE(row->GetString("DbType", &dbType));
  EXPECT_EQ(dbType, "Calendar DB Patch");
}

TEST_P(SyncRequestTest, ExistingRequestAndMissingRecord) {
  LogCapture log;
  // Despite the words "Skipping user", only the deletion is skipped: the request is still added
  // and the call succeeds.
  ASSERT_TRUE(InvokeSyncRequest(1008));  // no stored record
  EXPECT_THAT(log.Texts(), ElementsAre("InvokeSyncRequest: 'Calendar DB Patch' not found for user [1008]. Skipping user.",
                                       "InvokeSyncRequest: Successfully added sync request for user 1008"));
  // Texts() empties the log queue, so each check covers just the lines logged since the previous
  // one.
  ASSERT_TRUE(InvokeSyncRequest(1008));
  EXPECT_THAT(log.Texts(), ElementsAre("InvokeSyncRequest: 'Calendar DB Patch' not found for user [1008]. Skipping user.",
                                       "InvokeSyncRequest: SyncRequest record already exists for user 1008"));
  // A stored record next to an existing request is deleted; no second request.
  surveytest::Exec(db_, "INSERT INTO SyncRequest (UserConfigID, SyncDataSourceId, CmdID, Operation, DbType, GUID, "
                        "UID, Locked, Flag) VALUES (40001, 11109, -1, 6, 'Calendar DB Patch', -1, -1, 0, 0)");
  ASSERT_TRUE(InvokeSyncRequest(40001));
  EXPECT_THAT(log.Texts(), ElementsAre("InvokeSyncRequest: SyncRequest record already exists for user 40001"));
  // User 1008 was asked for twice and user 40001 already had a row, yet each has exactly one
  // request.
  EXPECT_EQ(Requests(), (Ids{1008, 40001}));
  EXPECT_EQ(StoredRecords(), Without(kStoredAtStart, {40001}));

  EXPECT_FALSE(InvokeSyncRequest(0));
  EXPECT_THAT(log.Texts(), ElementsAre("InvokeSyncRequest: Null user id"));
}

// Deleting the record and adding the request stand or fall together: when the insert is refused,
// the stored record must still be there.
TEST_P(SyncRequestTest, RefusedInsertKeepsTheStoredRecord) {
  RefuseRequestsFor(1002);
  LogCapture log;
  EXPECT_FALSE(InvokeSyncRequest(1002));
  const auto lines = log.Take();
  // Fatal, because the lines are indexed below. Drivers may word an error over more than one line,
  // so extra lines are allowed and checked in the loop.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_EQ(lines[0].text, "InvokeSyncRequest: Unable to insert record into SyncRequest table for user 1002");
  EXPECT_THAT(lines[1].text, HasSubstr("InvokeSyncRequest: Error: [ADOConnectionItem::ExecuteUpdateSQL()"));
  // The driver's own words go to the console beside the layer's summary.
  EXPECT_EQ(lines[2].level, 1);
  EXPECT_THAT(lines[2].text, HasSubstr("Database driver said (SQLSTATE "));
  EXPECT_THAT(lines[2].text, HasSubstr("request refused"));
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_THAT(lines[i].text, HasSubstr("Database driver said: "));
  EXPECT_EQ(StoredRecords(), kStoredAtStart);
  EXPECT_EQ(Requests(), Ids{});
  // The connection is fit for the next user.
  EXPECT_TRUE(InvokeSyncRequest(1001));
  // On PostgreSQL a failed statement blocks its transaction until a rollback, so a success for the
  // next user shows that the failure left none open.
  EXPECT_EQ(StoredRecords(), Without(kStoredAtStart, {1001}));
  EXPECT_EQ(Requests(), Ids{1001});
}

TEST_P(SyncRequestTest, SurveyRequestsSyncForNotedUsersOnce) {
  RefuseRequestsFor(1011);
  LogCapture log;
  ASSERT_TRUE(SurveyAllWithInvokeSync());
  LogFinalSummary();
  // 17 users are noted and 1011 is refused, which leaves 16 requests; 1011 also keeps its stored
  // record.
  const Ids handled = Without(kNoted, {1011});
  EXPECT_EQ(Requests(), handled);
  EXPECT_EQ(StoredRecords(), Without(kStoredAtStart, handled));
  std::vector<std::string> level1;
  std::vector<std::string> texts;
  for (const auto& line : log.Take()) {
    texts.push_back(line.text);
    // rfind with position 0 is a prefix test. The driver's own lines are left out because their
    // number and wording differ between drivers.
    if (line.level == 1 && line.text.rfind("Database driver said", 0) != 0) level1.push_back(line.text);
  }
  // A failed request is counted; the restart would not complete it, so its
  // notice gives way to the count.
  EXPECT_THAT(level1, ElementsAre("Error invoking sync request for user [1011]",
                                  "Sync requests failed for 1 of 17 users"));
  EXPECT_THAT(texts, Contains(AllOf(HasSubstr("Database driver said (SQLSTATE "), HasSubstr("request refused"))));
  EXPECT_THAT(texts, Contains("Completed processing invoke sync request for user [3006]"));
  EXPECT_THAT(texts, Not(Contains("Completed processing invoke sync request for user [1001]")));
  EXPECT_THAT(texts, Contains("Note: The '-invokesync' option was enabled."));
  EXPECT_THAT(texts, Not(Contains(HasSubstr("Please restart"))));

  // Requests for a server follow its counts, after its report is closed.
  const auto counts = std::find(texts.begin(), texts.end(), "    2 upgrade not required");
  const auto firstRequest = std::find(texts.begin(), texts.end(), "Completed processing invoke sync request for user [1006]");
  // Both positions are indexes into the captured texts, so this compares the order of logging.
  EXPECT_LT(counts - texts.begin(), firstRequest - texts.begin());

  // A second run adds no second request.
  RunSettings::Instance().SetTotalUsers(0);
  // The trigger is still in place, so 1011 is refused again and the list of requests stays the
  // same.
  ASSERT_TRUE(SurveyAllWithInvokeSync());
  EXPECT_EQ(Requests(), handled);
  EXPECT_THAT(log.Texts(), Contains("InvokeSyncRequest: SyncRequest record already exists for user 1006"));
}

// Each test runs once per driver list, and the kind becomes the last part of the test's name.
INSTANTIATE_TEST_SUITE_P(Drivers, SyncRequestTest, ::testing::Values("sqlite", "pg", "tds"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
