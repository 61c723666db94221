// The run summary page: escaping of database values, what the page shows,
// the cap on listed users, its exclusive creation, and the page a demo run of
// the built program leaves beside its reports.
#include "app/run_summary.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_settings.h"
#include "tests/app/driver_run.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/test_db.h"
#include "tests/common/log_capture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The account is built from the name, so "Error Eve" becomes "Error Eve@example". A listed user's
// name therefore shows in two cells of its row, and a check that a name is absent from the page
// covers both. The error code and HTTP response default to empty and then give empty cells.
UserReportValues User(const std::string& name, const std::string& status, const std::string& code = "",
                      const std::string& http = "") {
  UserReportValues v;
  v.displayName = name;
  v.account = name + "@example";
  v.patchStatus = status;
  v.lastErrorCode = code;
  v.lastHttpResponse = http;
  return v;
}

// The arguments run users, upgraded, not required, errors, which is not the order of the page's
// columns, where errors stand before not required. The not upgraded figure is no argument because
// the page derives it.
SurveyCounters Counts(int32_t users, int32_t upgraded, int32_t notRequired, int32_t errors) {
  SurveyCounters c;
  c.users = users;
  c.upgraded = upgraded;
  c.notRequired = notRequired;
  c.errors = errors;
  return c;
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". The fixed tags counted here cannot overlap themselves, so
// each one counts once.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Five characters are replaced: ampersand, both angle brackets, the double quote and the
// apostrophe. The input is taken as plain text even when it looks escaped, so "&amp;" turns into
// "&amp;amp;" and a value must pass through just once. The UTF-8 bytes of accented letters come
// out unchanged, and empty input gives empty output.
TEST(HtmlEscape, HostileValuesBecomeText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp; already", "&amp;amp; already"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"O'Brien", "O&#39;Brien"},
      {"</td></tr><tr><td>", "&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;"},
      {"<!-- x -->", "&lt;!-- x --&gt;"},
      {"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m", "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

// Every value from the database or the command line reaches the page
// escaped; the page carries no script and no password.
TEST(RunSummaryPage, RendersHostileValuesAsText) {
  // The constructor takes the run's start, the database, the database server, the chosen servers
  // and the -invokesync flag. Each of the three texts holds a character that needs escaping, so a
  // header cell that skips HtmlEscape fails one of the checks below.
  RunSummary page(surveytest::RunStart(), "cfg<script>", "db&host", "<B>", true);
  page.BeginServer("SRV<script>x</script>", "Quorlen_SRV<script>x<,script>_20080303_0905_1.csv");
  page.AddUser(User("<script>alert('x')</script> & Co", kStatusError, "0x05", "500"));
  page.AddUser(User("Plain, Pat", kStatusApplied));
  page.EndServer(Counts(2, 1, 0, 1));
  const std::string html = page.Render();

  // The needle leaves out the closing bracket so that a script tag with attributes would be found
  // as well. It covers the whole page, including the report's file name, which also holds the tag.
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, HasSubstr("<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; Co</td>"));
  EXPECT_THAT(html, HasSubstr("<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; Co@example</td>"));
  EXPECT_THAT(html, HasSubstr("<h2>SRV&lt;script&gt;x&lt;/script&gt;</h2>"));
  EXPECT_THAT(html, HasSubstr(">cfg&lt;script&gt;</td>"));
  EXPECT_THAT(html, HasSubstr(">db&amp;host</td>"));
  EXPECT_THAT(html, HasSubstr(">&lt;B&gt;</td>"));
  // Self-contained: nothing is loaded from elsewhere.
  EXPECT_THAT(html, Not(HasSubstr("src=")));
  EXPECT_THAT(html, Not(HasSubstr("<link")));
  EXPECT_THAT(html, Not(HasSubstr("@import")));
}

TEST(RunSummaryPage, TakesNeitherLoginNorPasswordFromTheSettings) {
  // RunSettings is one object shared by the whole process, so it is reset before use to drop
  // values from earlier tests. Login and password are set to unusual texts, so that finding either
  // on the page can only mean it came from the settings.
  RunSettings& settings = RunSettings::Instance();
  settings.Reset();
  settings.SetDbName("Config");
  settings.SetDbServer("dbhost,1433");
  settings.SetServiceName("ALL");
  settings.SetDbAuth(true);
  settings.SetDbLogin("sa-login-xyz");
  settings.SetDbPassword("s3cret-pw-xyz");
  RunSummary page = RunSummary::FromRunSettings(surveytest::RunStart());
  // The reset comes before Render on purpose: the page must have taken its values when it was made
  // and may not read the settings again later. It also keeps the password out of the tests that
  // follow.
  settings.Reset();
  page.BeginServer("SRV1", "Quorlen_SRV1_20080303_0905_1.csv");
  // A server with no users still counts as finished. Its bar has nothing to divide up, and the
  // page says "no users" instead, which the last check looks for.
  page.EndServer(Counts(0, 0, 0, 0));
  const std::string html = page.Render();
  EXPECT_THAT(html, HasSubstr("<td id=\"run-database\">Config</td>"));
  EXPECT_THAT(html, HasSubstr("<td id=\"run-db-server\">dbhost,1433</td>"));
  EXPECT_THAT(html, HasSubstr("<td id=\"run-servers\">ALL</td>"));
  EXPECT_THAT(html, HasSubstr("<td id=\"run-invokesync\">no</td>"));
  EXPECT_THAT(html, Not(HasSubstr("sa-login-xyz")));
  EXPECT_THAT(html, Not(HasSubstr("s3cret-pw-xyz")));
  EXPECT_THAT(html, HasSubstr("no users"));
}

// The numbers are those of the log's count lines: not upgraded is users
// minus upgraded minus not required; the total row adds the servers up.
TEST(RunSummaryPage, CountsRowsAndBarsFollowTheCounters) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
  page.BeginServer("SRV-EAST", "Quorlen_SRV-EAST_20080303_0905_1.csv");
  page.EndServer(Counts(13, 4, 2, 4));
  page.BeginServer("SRV-WEST", "Quorlen_SRV-WEST_20080303_0905_1.csv");
  page.EndServer(Counts(9, 2, 1, 3));
  const std::string html = page.Render();

  // The groups hold the row class, name, users, upgraded, not upgraded, errors and not required,
  // in page order. The pattern spells out the tags between the cells, so a moved, renamed or added
  // column makes the row fail to match and go missing from the list below.
  const std::regex row("<tr class=\"(server|total)\"><th scope=\"row\">([^<]*)</th><td class=\"n users\">(\\d+)</td>"
                       "<td class=\"n upgraded\">(\\d+)</td><td class=\"n not-upgraded\">(\\d+)</td>"
                       "<td class=\"n errors\">(\\d+)</td><td class=\"n not-required\">(\\d+)</td>");
  std::vector<std::string> rows;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    rows.push_back(m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[5].str() + " " + m[6].str() + " " +
                   m[7].str());
  }
  // For SRV-EAST, 13 users less 4 upgraded less 2 not required leaves 7 not upgraded, and for
  // SRV-WEST 9 - 2 - 1 = 6. The total row gives 22, 6, 13, 7 and 3. ElementsAre also fixes the
  // order of the rows and rules out a further one.
  EXPECT_THAT(rows, ElementsAre("SRV-EAST 13 4 7 4 2", "SRV-WEST 9 2 6 3 1", "Total 22 6 13 7 3"));
  // Each bar is labelled in words, so it reads without its colours.
  EXPECT_THAT(html, HasSubstr("aria-label=\"4 upgraded, 3 not upgraded, no error, 4 errors, 2 not required\""));
  // The bar splits the not upgraded users by error so that its parts add up to all users. In total
  // 13 not upgraded less 7 errors leaves 6 without one, and 6 + 6 + 7 + 3 = 22. For SRV-EAST the
  // same sum is 4 + 3 + 4 + 2 = 13.
  EXPECT_THAT(html, HasSubstr("<div class=\"legend\">6 upgraded, 6 not upgraded, no error, 7 errors, 3 not required"));
  // Two servers and the total row make three bars.
  EXPECT_EQ(CountOf(html, "<svg class=\"bar\""), 3u);
  // Without -invokesync there is no request table.
  EXPECT_THAT(html, Not(HasSubstr("class=\"sync\"")));
}

// The status alone decides who is listed. Al has an error code but his patch is applied, so he is
// left out, while Ann is listed with code 0x00 because she still waits for the patch.
TEST(RunSummaryPage, ListsOnlyUsersWhoNeedActionAndTheirRequests) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "SRV1", true);
  page.BeginServer("SRV1", "Quorlen_SRV1_20080303_0905_1.csv");
  page.AddUser(User("Applied Al", kStatusApplied, "0x05"));
  page.AddUser(User("Notreq Ned", kStatusNotRequired));
  page.AddUser(User("Error Eve", kStatusError, "0x12C", "500"));
  page.AddUser(User("Awaiting Ann", kStatusAwaiting, "0x00"));
  page.AddUser(User("Helper Hal", kStatusHelperMissing));
  // The counters are handed over separately from the users, and the page does not check one
  // against the other. The number in the count element comes from the listed statuses: Eve, Ann
  // and Hal make 3.
  page.EndServer(Counts(5, 1, 1, 1));
  // Request results arrive after EndServer, so a server must still accept them once its counters
  // are in.
  page.AddSyncResult(true);
  page.AddSyncResult(true);
  page.AddSyncResult(false);
  const std::string html = page.Render();

  EXPECT_THAT(html, HasSubstr("<tr><td>Error Eve</td><td>Error Eve@example</td><td>Error</td><td>0x12C</td>"
                              "<td>500</td></tr>"));
  // A missing HTTP response keeps its empty cell, because dropping it would shift the row against
  // its headings.
  EXPECT_THAT(html, HasSubstr("<tr><td>Awaiting Ann</td><td>Awaiting Ann@example</td><td>Awaiting Patch</td>"
                              "<td>0x00</td><td></td></tr>"));
  EXPECT_THAT(html, HasSubstr("<td>Helper not installed</td>"));
  EXPECT_THAT(html, Not(HasSubstr("Applied Al")));
  EXPECT_THAT(html, Not(HasSubstr("Notreq Ned")));
  EXPECT_THAT(html, HasSubstr("<span class=\"count\">3</span>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"./Quorlen_SRV1_20080303_0905_1.csv\">Quorlen_SRV1_20080303_0905_1.csv</a>"));
  EXPECT_THAT(html, HasSubstr("<td id=\"run-invokesync\">yes</td>"));
  // The closing tbody tag ties this match to the last row of the table body, which is the server's
  // own row. The next check takes the total row, and with a single server both show 2 filed and 1
  // failed.
  EXPECT_THAT(html, HasSubstr("<td class=\"n filed\">2</td><td class=\"n failed\">1</td></tr>\n</tbody>"));
  EXPECT_THAT(html, HasSubstr("<th scope=\"row\">Total</th><td class=\"n filed\">2</td><td class=\"n failed\">1</td>"));
}

// The link stays a relative path to the file, whatever the service name holds.
TEST(RunSummaryPage, ReportLinkIsPercentEncoded) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
  // In a link, "#" would start a fragment and "?" a query, so both must be encoded for the browser
  // to look for the right file. The comma that stands for the slash of the service name stays as
  // it is. The visible text is escaped for HTML only, so it still reads as the real file name.
  page.BeginServer("MAIL/ACME #1?", "Quorlen_MAIL,ACME #1?:x\"_20080303_0905_1.csv");
  page.EndServer(Counts(0, 0, 0, 0));
  EXPECT_THAT(page.Render(), HasSubstr("<a href=\"./Quorlen_MAIL,ACME%20%231%3F%3Ax%22_20080303_0905_1.csv\">"
                                       "Quorlen_MAIL,ACME #1?:x&quot;_20080303_0905_1.csv</a>"));
}

TEST(RunSummaryPage, ListsAtMostAThousandUsersPerServer) {
  // The first round fills the list exactly to the cap, where no note about further users may
  // appear. The second goes 234 over it, which gives 1234 users, 1000 rows and a note about the
  // other 234.
  for (const int extra : {0, 234}) {
    RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
    page.BeginServer("BIG", "Quorlen_BIG_20080303_0905_1.csv");
    const int total = static_cast<int>(RunSummary::kMaxActionUsers) + extra;
    for (int i = 0; i < total; ++i) page.AddUser(User("User " + std::to_string(i), kStatusAwaiting));
    page.EndServer(Counts(total, 0, 0, 0));
    page.BeginServer("SMALL", "Quorlen_SMALL_20080303_0905_1.csv");
    page.AddUser(User("Small One", kStatusError, "0x01"));
    page.EndServer(Counts(1, 0, 0, 1));
    const std::string html = page.Render();

    SCOPED_TRACE(extra);
    // The cap holds for the stored list and not just for the rendered rows, so a huge server does
    // not make the page object grow with it.
    EXPECT_EQ(page.servers()[0].actionUsers.size(), RunSummary::kMaxActionUsers);
    // The status cell appears once per listed user. The user of the second server has the status
    // Error, so this count belongs to BIG alone.
    EXPECT_EQ(CountOf(html, "<td>Awaiting Patch</td>"), RunSummary::kMaxActionUsers);
    EXPECT_THAT(html, HasSubstr("<td>User 999</td>"));
    // Numbering starts at 0, so the thousandth user is "User 999" and "User 1000" is the first one
    // left out.
    EXPECT_THAT(html, Not(HasSubstr("<td>User 1000</td>")));
    // The count shows everyone who needs action, 1234 in the second round, and not just the rows
    // listed.
    EXPECT_THAT(html, HasSubstr("<span class=\"count\">" + std::to_string(total) + "</span>"));
    // The next server starts its own list afresh.
    EXPECT_THAT(html, HasSubstr("<td>Small One</td>"));
    if (extra == 0) {
      EXPECT_THAT(html, Not(HasSubstr("class=\"more\"")));
    } else {
      EXPECT_THAT(html, HasSubstr("<p class=\"more\">234 more users who need action are not listed here; the report "
                                  "Quorlen_BIG_20080303_0905_1.csv holds them all.</p>"));
    }
  }
}

// Write creates its file by a relative name in the current directory, so each test moves into a
// temporary directory of its own.
class RunSummaryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Returning by the absolute path also works when the test has removed its current directory. It
  // happens before dir_ is destroyed, so the process is no longer inside that directory by then.
  void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }
  TempDir dir_;
  char oldCwd_[4096];
};

TEST_F(RunSummaryFile, CreatedExclusivelyWithTheNextFreeCounter) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
  page.BeginServer("SRV1", "Quorlen_SRV1_20080303_0905_1.csv");
  page.EndServer(Counts(1, 1, 0, 0));
  // Someone else's file under the first name is left alone.
  { std::ofstream(dir_.path() + "/Quorlen_Summary_20080303_0905_1.html") << "theirs"; }
  LogCapture log;
  ASSERT_TRUE(page.Write());
  // A second Write makes another file and does not replace the first. With counter 1 taken, the
  // two calls get 2 and 3.
  ASSERT_TRUE(page.Write());
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].text, "Summary page written: 'Quorlen_Summary_20080303_0905_2.html'");
  EXPECT_EQ(lines[1].text, "Summary page written: 'Quorlen_Summary_20080303_0905_3.html'");
  EXPECT_EQ(testdb::ReadFile(dir_.path() + "/Quorlen_Summary_20080303_0905_1.html"), "theirs");
  // Comparing with a fresh Render shows that the file is complete and that rendering again gives
  // the same text.
  EXPECT_EQ(testdb::ReadFile(dir_.path() + "/Quorlen_Summary_20080303_0905_2.html"), page.Render());
}

TEST_F(RunSummaryFile, NothingWrittenWithoutAFinishedServer) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
  page.BeginServer("SRV1", "Quorlen_SRV1_20080303_0905_1.csv");  // its survey never finished
  LogCapture log;
  // Having nothing to write counts as success, so a caller does not report an error for a run that
  // finished no server.
  EXPECT_TRUE(page.Write());
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(RunSummaryFile, FailedCreationIsLoggedWithPathAndReason) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
  page.BeginServer("SRV1", "Quorlen_SRV1_20080303_0905_1.csv");
  page.EndServer(Counts(1, 1, 0, 0));
  // A current directory that no longer exists refuses every new name, even to root.
  const std::string gone = dir_.path() + "/gone";
  // The order matters: the directory must be entered before it is removed, since chdir would fail
  // afterwards.
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  LogCapture log;
  EXPECT_FALSE(page.Write());
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 1);
  // The name still carries counter 1. Only a name that is already taken leads to the next counter;
  // other errors end the attempt at once.
  EXPECT_EQ(lines[0].text, "Cannot write summary page (Quorlen_Summary_20080303_0905_1.html).");
  EXPECT_EQ(lines[1].level, 1);
  EXPECT_THAT(lines[1].text, ::testing::StartsWith("Full path '"));
  EXPECT_THAT(lines[1].text, ::testing::EndsWith("Quorlen_Summary_20080303_0905_1.html': No such file or directory"));
}

// A page the disk takes only in part (here: a file size limit) was left cut
// short under its final name: now nothing stands there, and no temporary file.
TEST_F(RunSummaryFile, PageCutShortLeavesNoFileUnderItsName) {
  RunSummary page(surveytest::RunStart(), "cfg", "localhost", "ALL", false);
  page.BeginServer("SRV1", "Quorlen_SRV1_20080303_0905_1.csv");
  page.EndServer(Counts(1, 1, 0, 0));
  // The page must be larger than the limit set below, otherwise the write would succeed and the
  // test would show nothing.
  ASSERT_GT(page.Render().size(), 1024u);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with EFBIG instead, and that is the error under test.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // special rights.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  LogCapture log;
  // The result is kept in a variable and checked after the limit and the handler are restored. A
  // failing assertion would otherwise leave both in place for later tests, and the test's own
  // output could hit the limit.
  const bool written = page.Write();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_TRUE(dir_.Entries().empty()) << ::testing::PrintToString(dir_.Entries());
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Cannot write summary page (Quorlen_Summary_20080303_0905_1.html).");
  EXPECT_THAT(lines[1].text, ::testing::EndsWith("': File too large"));
}

// The built program on the demo configuration: the page lies beside the three
// reports, with the demo's counts and names.
TEST(RunSummaryProgram, DemoRunWritesThePageBesideTheReports) {
  TempDir dbDir;
  surveytest::DemoDb db;
  // An empty string means the database is ready; other text is the reason it could not be made,
  // and the test is then skipped with that reason.
  const std::string why = surveytest::MakeDemoDb("sqlite", dbDir.path(), &db);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir runDir;
  const ProgramRun run = RunQuorlen(runDir.path(), {"-db", db.sqlitePath, "-b", "all", "-OL", "out"}, "",
                                    {"ODBCSYSINI=" + testdb::OdbcDir() + "/sqlite"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;

  const std::string outDir = runDir.path() + "/out";
  std::string listing;
  // Names starting with a dot are left out, which drops the "." and ".." entries. If the directory
  // cannot be opened the listing stays empty and the counts below fail.
  if (DIR* d = opendir(outDir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') listing.append(e->d_name).append("\n");
    }
    closedir(d);
  }
  const std::regex name("Quorlen_(Summary|SRV-EAST|SRV-WEST|MAIL,ACME)_\\d{8}_\\d{4}_1\\.(html|csv)\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(listing.begin(), listing.end(), name), std::sregex_iterator()), 4);
  // The pattern must match four names and the listing must have four lines, so a leftover
  // temporary file or a second page would be noticed.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 4) << listing;
  std::smatch m;
  const std::regex summaryName("Quorlen_Summary_\\d{8}_\\d{4}_1\\.html");
  // The match refers to characters inside listing, so listing must stay unchanged as long as m is
  // used.
  ASSERT_TRUE(std::regex_search(listing, m, summaryName)) << listing;
  const std::string html = testdb::ReadFile(outDir + "/" + m.str());
  EXPECT_THAT(run.out, HasSubstr("Summary page written: '" + m.str() + "'"));

  EXPECT_THAT(html, HasSubstr("<th scope=\"row\">SRV-EAST</th><td class=\"n users\">13</td><td class=\"n "
                              "upgraded\">4</td><td class=\"n not-upgraded\">7</td><td class=\"n errors\">4</td>"
                              "<td class=\"n not-required\">2</td>"));
  // The totals add up the three servers: 13 + 9 + 6 = 28 users, of whom 7 are upgraded and 4 need
  // no upgrade, which leaves 17.
  EXPECT_THAT(html, HasSubstr("<th scope=\"row\">Total</th><td class=\"n users\">28</td><td class=\"n "
                              "upgraded\">7</td><td class=\"n not-upgraded\">17</td><td class=\"n errors\">9</td>"
                              "<td class=\"n not-required\">4</td>"));
  EXPECT_THAT(html, HasSubstr("<td>Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m</td>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"./Quorlen_MAIL,ACME_"));
}

}  // namespace
