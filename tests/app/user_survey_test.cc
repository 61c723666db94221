/*
 * Feeds hand-built user rows to EvaluateUserRow and checks the report values, counters, noted ids
 * and log lines that come out, with no database involved. Number, Text and Join build the binary
 * patch record, and UserColumns only points at those bytes, so a record must outlive the call that
 * evaluates it. Counters and noted ids belong to the caller and add up from row to row.
 * ExtractPatcherVersion and BuildUsersQuery are checked separately on plain strings.
 */
#include "app/user_survey.h"

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Bytes = std::vector<uint8_t>;

// A field is a two-byte length, low byte first, then a tag and the value. The length counts the
// value alone. Number(4, 300) gives 4, 0, 4, 0x2C, 1, 0, 0.
Bytes Number(uint8_t tag, uint32_t v) {
  return {4, 0, tag, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Text(uint8_t tag, const std::string& s) {
  Bytes out = {static_cast<uint8_t>(s.size()), 0, tag};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
// Fields follow one another with no separator, so a reader finds the next one only through the
// length of the one before.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The version under test is the text in t3; the name in t1 is the one the users query searches
// for.
const char kModule[] = "<t1>net_qel_ov_calendar_ota_patcher</t1><t3>1.0.7</t3>";

// One row of the status table: the module text and record that go in, then what the report, the
// counters and the noted set must show.
struct StatusCase {
  const char* name;
  const char* moduleData;  // null: no module row
  // Kept apart from `record` because a user without a record differs from one whose record cannot
  // be read.
  bool hasRecord;
  Bytes record;
  const char* status;
  const char* lastError;
  const char* previousError;
  const char* http;
  SurveyCounters counts;  // users, upgraded, not required, errors
  // Expected only when invokesync is on; with it off, no user is noted.
  bool noted;             // with invokesync
};

// The cases fix which input wins. A record that cannot be decoded gives Error with or without a
// module, as with 09 00 01, which announces nine value bytes and has none. State 1 or 2 in tag 2
// outranks an error code, while with no state a nonzero code means Error and zero leaves Awaiting
// Patch. Error codes are shown in hex with at least two digits (5 as 0x05, 300 as 0x12C), the HTTP
// response in decimal.
TEST(UserSurveyTest, StatusTableForEveryCombination) {
  const StatusCase cases[] = {
      {"module, no record", kModule, false, {}, "Awaiting Patch", "", "", "", {1, 0, 0, 0}, true},
      {"nothing at all", nullptr, false, {}, "Helper not installed", "", "", "", {1, 0, 0, 0}, true},
      {"undecodable record", kModule, true, {0x09, 0x00, 0x01}, "Error", "Invalid Data", "", "", {1, 0, 0, 1}, true},
      {"undecodable, no module", nullptr, true, Number(7, 1), "Error", "Invalid Data", "", "", {1, 0, 0, 1}, true},
      {"applied, no module", nullptr, true, Number(2, 1), "Applied", "", "", "", {1, 1, 0, 0}, false},
      {"applied with error 5", kModule, true, Join({Number(2, 1), Number(4, 5)}), "Applied", "0x05", "", "",
       {1, 1, 0, 0}, false},
      {"not required with error 5", kModule, true, Join({Number(2, 2), Number(4, 5)}), "Patch not required", "0x05",
       "", "", {1, 0, 1, 0}, false},
      {"error 300, http 200", kModule, true, Join({Number(2, 3), Number(4, 300), Number(5, 0xA), Number(6, 200)}),
       "Error", "0x12C", "0x0A", "200", {1, 0, 0, 1}, true},
      {"negative code", kModule, true, Number(4, 0x80004005u), "Error", "0x80004005", "", "", {1, 0, 0, 1}, true},
      {"no state, error 0", kModule, true, Number(4, 0), "Awaiting Patch", "0x00", "", "", {1, 0, 0, 0}, true},
      {"empty record fields", nullptr, true, Text(1, "4.2.2.1"), "Awaiting Patch", "", "", "", {1, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    UserColumns columns;
    columns.userId = 40001;
    columns.displayName = "Doe, Jane";
    columns.account = "jdoe";
    columns.appsVer = "4.2.2.1";
    if (c.moduleData) columns.moduleData = c.moduleData;
    if (c.hasRecord) {
      columns.patchData = c.record.data();
      columns.patchSize = static_cast<int32_t>(c.record.size());
    }
    // Each case runs with invokesync off and on, with fresh counters and set each time, so only
    // the noted ids may differ.
    for (bool invokeSync : {false, true}) {
      SurveyCounters counters;
      std::set<int32_t> noted;
      UserReportValues values;
      EvaluateUserRow(columns, "SRV1", invokeSync, &counters, &noted, &values);
      EXPECT_EQ(values.patchStatus, c.status);
      EXPECT_EQ(values.lastErrorCode, c.lastError);
      EXPECT_EQ(values.previousErrorCode, c.previousError);
      EXPECT_EQ(values.lastHttpResponse, c.http);
      EXPECT_EQ(values.patcherVersion, c.moduleData ? "1.0.7" : "N/A");
      EXPECT_EQ(values.serviceName, "SRV1");
      EXPECT_EQ(values.displayName, "Doe, Jane");
      EXPECT_EQ(counters.users, c.counts.users);
      EXPECT_EQ(counters.upgraded, c.counts.upgraded);
      EXPECT_EQ(counters.notRequired, c.counts.notRequired);
      EXPECT_EQ(counters.errors, c.counts.errors);
      EXPECT_EQ(noted.count(40001), invokeSync && c.noted ? 1u : 0u);
    }
  }
}

TEST(UserSurveyTest, LogsTheRowDetails) {
  LogCapture log;
  const Bytes record = Join({Text(1, "4.2.2.9"), Number(2, 1)});
  UserColumns columns;
  columns.userId = 7;
  columns.account = "jdoe";
  columns.appsVer = "4.2.2.1";
  columns.moduleData = kModule;
  columns.patchData = record.data();
  columns.patchSize = static_cast<int32_t>(record.size());
  SurveyCounters counters;
  UserReportValues values;
  // With invokesync off there is nothing to note, so the set may be null.
  EvaluateUserRow(columns, "SRV1", false, &counters, nullptr, &values);
  auto texts = log.Texts();
  // Fatal, because the texts are indexed next. The BLOB length of 17 below is 10 bytes for the
  // version field and 7 for the state field.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "TAG_CAL_PATCH_VERSION = [1.0.7]");
  EXPECT_EQ(texts[1], "'Calendar DB Patch' DB found for [7] [jdoe]");
  EXPECT_THAT(texts[2], HasSubstr("ProcessLTEBackupRestoreDB: BLOB length = 17"));
  EXPECT_EQ(texts[3], "Processed backup/restore db (LTE) for user [7] [jdoe]");
  EXPECT_EQ(texts[4],
            "[jdoe] [SRV1] Apps version '4.2.2.9' in 'Calendar DB Patch' DB does not match device app version "
            "'4.2.2.1'");
}

TEST(UserSurveyTest, VersionCrossCheck) {
  struct Case {
    const char* device;
    const char* recordVersion;
    bool warned;
  };
  const Case cases[] = {
      {"4.2.2.1", "4.2.2.1", false}, {"4.2.2.1", "4.2.2.10", true}, {"4.2.2.10", "4.2.2.1", true},
      {"N/A", "4.2.2.1", false},     {"n/a", "4.2.2.1", false},     {"N/a", "4.2.2.1", false},
      {"4.2.2.1", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " vs " + c.recordVersion);
    LogCapture log;
    const Bytes record = Join({Text(1, c.recordVersion), Number(2, 3)});
    UserColumns columns;
    columns.userId = 1;
    columns.appsVer = c.device;
    columns.patchData = record.data();
    columns.patchSize = static_cast<int32_t>(record.size());
    SurveyCounters counters;
    UserReportValues values;
    EvaluateUserRow(columns, "S", false, &counters, nullptr, &values);
    bool warned = false;
    for (const auto& t : log.Texts()) warned |= t.find("does not match device app version") != std::string::npos;
    EXPECT_EQ(warned, c.warned);
  }
}

// The version runs from the first whole <t3> to the next </t3>, or to the end of the text if none
// follows. A closing tag before the opening one is ignored, and a cut-off one stays in the result:
// "<t3>2.6</t" gives "2.6</t".
TEST(UserSurveyTest, PatcherVersionExtraction) {
  struct Case {
    const char* module;
    const char* version;
  };
  const Case cases[] = {
      {"<t3>2.1</t3>rest</t3>", "2.1"},
      {"<t1>x</t1><t3>2.2</t3><t4>y</t4>", "2.2"},
      {"<t1>x</t1><t3>2.3 and more", "2.3 and more"},
      {"<t3></t3>", ""},
      {"no tag here", "N/A"},
      {"</t3><t3>2.4</t3>", "2.4"},
      // Tags cut short, or standing in part before the whole one.
      {"<t<t3>2.5</t</t3>", "2.5</t"},
      {"<t3>2.6</t", "2.6</t"},
      {"x<t3", "N/A"},
      {"", "N/A"},
      // The tag's number standing elsewhere, in the version too; a tag at the very end.
      {"3<t1>3</t1><t3>3.3</t3>", "3.3"},
      {"<t1>3</t1><t3>", ""},
  };
  for (const auto& c : cases) {
    // The second argument is returned only when no opening tag is found; an empty <t3></t3> gives
    // an empty version instead.
    EXPECT_EQ(ExtractPatcherVersion(c.module, "N/A"), c.version) << c.module;
  }
}

TEST(UserSurveyTest, NotedUsersAreKeptOnceInOrder) {
  UserColumns columns;
  std::set<int32_t> noted;
  SurveyCounters counters;
  UserReportValues values;
  // The columns have neither module nor record, so each row is "Helper not installed" and gets
  // noted. Ids above 32767 and 65535 must survive whole; cut to 16 bits, 70000 would become 4464.
  for (int32_t id : {40000, 5, 40000, 70000}) {
    columns.userId = id;
    EvaluateUserRow(columns, "S", true, &counters, &noted, &values);
  }
  EXPECT_EQ(std::vector<int32_t>(noted.begin(), noted.end()), (std::vector<int32_t>{5, 40000, 70000}));
  // The repeated 40000 is noted once but counted twice, because the counter goes by rows.
  EXPECT_EQ(counters.users, 4);
}

// The mailbox address is used only when the type is exactly "exchange" in any case; "Exchange2"
// and an empty type fall back to the user name.
TEST(UserSurveyTest, UsersQueryChoosesTheAccountColumn) {
  const std::string exchange = BuildUsersQuery("eXcHaNgE", 12);
  EXPECT_THAT(exchange, HasSubstr("UserConfig.MailboxSMTPAddr as UserAccount"));
  EXPECT_THAT(exchange, HasSubstr("UserConfig.ServerConfigId = 12 and SyncDeviceMgmtSummary.AppsVer like '4.2.2%')"));
  EXPECT_THAT(exchange, HasSubstr("data like '%net_qel_ov_calendar_ota_patcher%'"));
  EXPECT_THAT(exchange, HasSubstr("order by tusers.DisplayName"));
  for (const char* type : {"Notes", "", "Exchange2"}) {
    EXPECT_THAT(BuildUsersQuery(type, 1), HasSubstr("UserConfig.Username as UserAccount")) << type;
  }
  // The trailing "and" shows that the negative id is written out in full.
  EXPECT_THAT(BuildUsersQuery("", -32768), HasSubstr("ServerConfigId = -32768 and"));
}

}  // namespace
