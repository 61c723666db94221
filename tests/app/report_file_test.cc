#include "app/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/user_survey.h"
#include "tests/app/survey_demo_data.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

using ::testing::ElementsAre;

namespace {

const char kHeader[] =
    "Display Name,Username,Service Name,Device Version,Platform Version,2007 Calendar Patcher,Patch Status,"
    "Last Error Code,Previous Error Code,Last HTTP Response";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line the named-field record renders for `values` under `columns`, the
// reference for every faster path.
std::string RecordLine(const ReportColumns& columns, const UserReportValues& values) {
  const std::string* texts[] = {&values.displayName,   &values.account,        &values.serviceName,
                                &values.deviceVersion, &values.platformVersion, &values.patcherVersion,
                                &values.patchStatus,   &values.lastErrorCode,  &values.previousErrorCode,
                                &values.lastHttpResponse};
  DelimitedRecord record;
  for (size_t i = 0; i < columns.size(); ++i) record.SetField(columns[i].c_str(), CsvField(*texts[i], i < 2).c_str());
  std::string line;
  record.FormatLine(columns, &line);
  return line;
}

// Runs each test in a fresh current directory, as the survey writes there.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDirectory("quorlen-report-");
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
  char oldCwd_[4096];
};

TEST(CsvFieldTest, QuotesOnlyWhatMustBeQuoted) {
  EXPECT_EQ(CsvField("plain", false), "plain");
  EXPECT_EQ(CsvField("plain", true), "\"plain\"");
  EXPECT_EQ(CsvField("", true), "\"\"");
  EXPECT_EQ(CsvField("", false), "");
  EXPECT_EQ(CsvField("Doe, Jane", true), "\"Doe, Jane\"");
  EXPECT_EQ(CsvField("say \"hi\"", true), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("A,B", false), "\"A,B\"");
  EXPECT_EQ(CsvField("two\r\nlines", false), "\"two\r\nlines\"");
  EXPECT_EQ(CsvField("x\"", false), "\"x\"\"\"");
  EXPECT_EQ(CsvField("\"\"", false), "\"\"\"\"\"\"");
  EXPECT_EQ(CsvField("\"a\"b", true), "\"\"\"a\"\"b\"");
}

TEST(DelimitedRecordTest, HeaderAndLineFollowTheColumnList) {
  const ReportColumns columns = MakeReportColumns();
  std::u16string header;
  EXPECT_EQ(DelimitedRecord::FormatHeader(columns, &header), sizeof kHeader - 1);
  EXPECT_EQ(header, std::u16string(std::begin(kHeader), std::end(kHeader) - 1));

  DelimitedRecord record;
  EXPECT_FALSE(record.SetField(nullptr, "x"));
  EXPECT_FALSE(record.SetField(u"", "x"));
  EXPECT_TRUE(record.SetField(u"Service Name", "OLD"));
  EXPECT_TRUE(record.SetField(u"Service Name", "SRV1"));
  EXPECT_TRUE(record.SetField(u"Display Name", "\"K\xC3\xB6nig\""));
  EXPECT_TRUE(record.SetField(u"Not a column", "ignored"));
  EXPECT_EQ(record.GetFieldCount(), 3u);
  std::string line;
  const size_t length = record.FormatLine(columns, &line);
  EXPECT_EQ(length, line.size());
  EXPECT_EQ(line, "\"K\xC3\xB6nig\",,SRV1,,,,,,,");
}

TEST_F(ReportFileTest, RowsQuoteNamesAndEndInCrLf) {
  const ReportColumns columns = MakeReportColumns();
  FILE* file = std::fopen("r.csv", "wb");
  ASSERT_NE(file, nullptr);
  WriteHeaderRow(file, columns);
  UserReportValues plain;
  plain.displayName = "Jane Doe";
  plain.account = "jdoe";
  plain.serviceName = "SRV1";
  plain.deviceVersion = "4.2.2.1";
  plain.platformVersion = "5.0";
  plain.patcherVersion = "1.0.7";
  plain.patchStatus = "Error";
  plain.lastErrorCode = "Invalid Data";
  UserReportValues awkward = plain;
  awkward.displayName = "Doe, \"JJ\" Jane";
  awkward.account = "CN=Jane Doe/O=Acme";
  awkward.serviceName = "MAIL,ACME";
  awkward.patcherVersion = "1,0";
  awkward.patchStatus = "Applied";
  awkward.lastErrorCode = "0x05";
  awkward.lastHttpResponse = "200";
  EXPECT_TRUE(WriteUserRow(file, columns, plain));
  EXPECT_TRUE(WriteUserRow(file, columns, awkward));
  std::fclose(file);
  EXPECT_EQ(Slurp("r.csv"), std::string(kHeader) +
                                "\r\n"
                                "\"Jane Doe\",\"jdoe\",SRV1,4.2.2.1,5.0,1.0.7,Error,Invalid Data,,\r\n"
                                "\"Doe, \"\"JJ\"\" Jane\",\"CN=Jane Doe/O=Acme\",\"MAIL,ACME\",4.2.2.1,5.0,\"1,0\","
                                "Applied,0x05,,200\r\n");
}

// Rows that are not plain ASCII under the standard columns go through the
// named-field record; each must come out as the record renders it.
TEST_F(ReportFileTest, RowsBesideThePlainPathRenderAsTheRecordDoes) {
  const ReportColumns standard = MakeReportColumns();
  ReportColumns reversed(standard.rbegin(), standard.rend());
  ReportColumns shorter(standard.begin(), standard.begin() + 3);
  UserReportValues values;
  values.displayName = "K\xC3\xB6nig, Anna";
  values.account = "koenig";
  values.serviceName = "SRV1";
  values.deviceVersion = "4.2.2.1";
  values.patchStatus = "Applied";
  UserReportValues ascii = values;
  ascii.displayName = "Konig, Anna";
  UserReportValues withNul = ascii;
  withNul.account = std::string("koe\0nig", 7);
  // Plain up to a late column, and quoted before it.
  UserReportValues late = ascii;
  late.serviceName = "SRV,1";
  late.lastHttpResponse = "2\xC3\xA9";
  ReportColumns renamed = standard;
  renamed[4] = u"Platform Versiom";
  struct Case {
    const ReportColumns* columns;
    const UserReportValues* values;
  } cases[] = {{&standard, &values}, {&reversed, &ascii}, {&shorter, &ascii},
               {&standard, &ascii},  {&standard, &withNul}, {&renamed, &ascii},
               {&standard, &late}};
  for (const Case& c : cases) {
    FILE* file = std::fopen("r.csv", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteUserRow(file, *c.columns, *c.values));
    std::fclose(file);
    EXPECT_EQ(Slurp("r.csv"), RecordLine(*c.columns, *c.values) + "\r\n")
        << c.columns->size() << " columns, " << c.values->displayName;
  }
}

// Texts are scanned and copied a word at a time, the last word overlapping
// the one before, and shorter ones in pieces: a byte that changes the row
// must be seen at every place of every length, in a quoted column and in
// plain ones, including the last.
TEST(UserRowFormatTest, EveryByteThatChangesARowIsSeenWhereverItStands) {
  const ReportColumns columns = MakeReportColumns();
  const UserRowFormat format(columns);
  UserReportValues base;
  base.displayName = "Doe, Jane";
  base.account = "jdoe";
  base.serviceName = "SRV1";
  base.deviceVersion = "4.2.2.1";
  base.patchStatus = "Applied";
  const char specials[] = {',', '"', '\r', '\n', '\0', '\x01', '\x1F', ' ', '\x7F', '\x80', '\xC3', '\xFF'};
  std::string line;
  for (std::string UserReportValues::*field :
       {&UserReportValues::displayName, &UserReportValues::serviceName, &UserReportValues::lastHttpResponse}) {
    for (size_t length = 1; length <= 19; ++length) {
      for (size_t at = 0; at < length; ++at) {
        for (char c : specials) {
          UserReportValues values = base;
          (values.*field).assign(length, 'x');
          (values.*field)[at] = c;
          format.Format(values, &line);
          ASSERT_EQ(line, RecordLine(columns, values) + "\r\n")
              << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " at " << at << " of " << length;
        }
      }
    }
  }
}

TEST(ReportFileNoFileTest, HeaderWithoutFileOnlyLogs) {
  LogCapture log;
  WriteHeaderRow(nullptr, MakeReportColumns());
  auto lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_EQ(lines[0].text, "Invalid file pointer");
}

TEST(ReportFileNameTest, SeparatorsBecomeCommasAndLongNamesAreShortenedStably) {
  std::string name;
  ASSERT_TRUE(FormatReportFileName("SRV1", surveytest::RunStart(), 1, &name));
  EXPECT_EQ(name, "Quorlen_SRV1_20080303_0905_1.csv");
  ASSERT_TRUE(FormatReportFileName("MAIL/ACME\\EU", surveytest::RunStart(), 12, &name));
  EXPECT_EQ(name, "Quorlen_MAIL,ACME,EU_20080303_0905_12.csv");
  ASSERT_TRUE(FormatReportFileName("../../etc/x", surveytest::RunStart(), 1, &name));
  EXPECT_EQ(name.find('/'), std::string::npos);
  // What Windows refuses in a file name is escaped on every platform, so that
  // both builds name a report alike; a device name is harmless behind the
  // prefix.
  ASSERT_TRUE(FormatReportFileName("A<B>C:D\"E|F?G*H", surveytest::RunStart(), 1, &name));
  EXPECT_EQ(name, "Quorlen_A%3CB%3EC%3AD%22E%7CF%3FG%2AH_20080303_0905_1.csv");
  ASSERT_TRUE(FormatReportFileName("CON", surveytest::RunStart(), 1, &name));
  EXPECT_EQ(name, "Quorlen_CON_20080303_0905_1.csv");

  // 28 characters around the name: a name of 227 fits in 255 as it is; one
  // more is cut and marked with a hash of the whole name, keeping prefix,
  // date, time and counter.
  bool shortened = true;
  ASSERT_TRUE(FormatReportFileName(std::string(227, 'A'), surveytest::RunStart(), 1, &name, 255, &shortened));
  EXPECT_EQ(name.size(), 255u);
  EXPECT_FALSE(shortened);
  struct Case {
    std::string service;
    size_t limit;
    int n;
  };
  const Case cases[] = {{std::string(228, 'A'), 255, 1}, {std::string(240, 'B'), 255, 12},
                        {std::string(240, 'B') + "2", 255, 12}, {std::string(200, 'C'), 143, 3}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service.size());
    ASSERT_TRUE(FormatReportFileName(c.service, surveytest::RunStart(), c.n, &name, c.limit, &shortened));
    EXPECT_TRUE(shortened);
    EXPECT_EQ(name.size(), c.limit);
    EXPECT_EQ(name.rfind("Quorlen_" + c.service.substr(0, 8), 0), 0u) << name;
    const std::string tail = "_20080303_0905_" + std::to_string(c.n) + ".csv";
    ASSERT_GT(name.size(), tail.size() + 9);
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
    const std::string hash = name.substr(name.size() - tail.size() - 9, 9);
    EXPECT_EQ(hash[0], '~');
    EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << hash;
    std::string again;
    ASSERT_TRUE(FormatReportFileName(c.service, surveytest::RunStart(), c.n, &again, c.limit));
    EXPECT_EQ(again, name);  // the same name every time
    names.push_back(name);
  }
  // Two long names that differ only past the cut still get two names.
  EXPECT_NE(names[1], names[2]);
}

TEST_F(ReportFileTest, CreatesTheFirstFreeNameExclusively) {
  LogCapture log;
  std::string name;
  auto first = CreateReportFile("SRV1", surveytest::RunStart(), &name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(name, "Quorlen_SRV1_20080303_0905_1.csv");
  // A directory of the next name counts as taken, too.
  ASSERT_EQ(mkdir("Quorlen_SRV1_20080303_0905_2.csv", 0755), 0);
  auto second = CreateReportFile("SRV1", surveytest::RunStart(), &name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(name, "Quorlen_SRV1_20080303_0905_3.csv");
  EXPECT_THAT(log.Texts(), ElementsAre("Creating file 'Quorlen_SRV1_20080303_0905_1.csv'",
                                       "Creating file 'Quorlen_SRV1_20080303_0905_3.csv'"));
}

TEST_F(ReportFileTest, NameTakenAfterTheCheckMovesTheCounterOn) {
  // A dangling symbolic link passes the existence check but makes the
  // exclusive creation fail, as a file created in between would.
  ASSERT_EQ(symlink("/nonexistent/elsewhere", "Quorlen_SRV1_20080303_0905_1.csv"), 0);
  std::string name;
  auto file = CreateReportFile("SRV1", surveytest::RunStart(), &name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(name, "Quorlen_SRV1_20080303_0905_2.csv");
  struct stat st;
  EXPECT_NE(stat("/nonexistent/elsewhere", &st), 0);  // nothing written through the link
}

// Rows flushed to disk on the helper thread land whole under the final
// name; a report dropped after the flush started leaves only the reserved
// name, empty.
TEST_F(ReportFileTest, FlushStartedEarlyCommitsOrDiscardsAsBefore) {
  std::string rows;
  for (int i = 0; i < 20000; ++i) rows += "\"user " + std::to_string(i) + "\",\"u\",SRV1,,,,,,,\r\n";
  for (bool commit : {true, false}) {
    std::string name;
    auto report = CreateReportFile(commit ? "SRV1" : "SRV2", surveytest::RunStart(), &name);
    ASSERT_NE(report, nullptr);
    const std::string temporary = report->TemporaryName();
    ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), report->Stream()), rows.size());
    report->StartFlush();
    if (commit) {
      EXPECT_TRUE(report->Commit());
      EXPECT_FALSE(report->Commit()) << "a report commits once";
      EXPECT_EQ(Slurp(name), rows);
    } else {
      report.reset();
      EXPECT_EQ(Slurp(name), "");
    }
    EXPECT_NE(access(temporary.c_str(), F_OK), 0) << temporary << " was left behind";
  }
}

TEST_F(ReportFileTest, NameTooLongForTheFileSystemIsCreatedShortened) {
  LogCapture log;
  std::string name;
  EXPECT_NE(CreateReportFile(std::string(300, 'A'), surveytest::RunStart(), &name), nullptr);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
  EXPECT_THAT(log.Texts(), ::testing::ElementsAre("The report name for '" + std::string(300, 'A') +
                                                      "' is longer than the file system takes (255 bytes); it is "
                                                      "shortened",
                                                  "Creating file '" + name + "'"));
}

}  // namespace

// A report that cannot be created keeps its line and adds the full path and
// the operating system's reason.
TEST_F(ReportFileTest, CreationFailureGivesPathAndReason) {
  const std::string gone = dir_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  LogCapture log;
  std::string name;
  EXPECT_EQ(CreateReportFile("SRV1", surveytest::RunStart(), &name), nullptr);
  const auto lines = log.Take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 1);
  EXPECT_EQ(lines[lines.size() - 2].text, "Cannot open output file (Quorlen_SRV1_20080303_0905_1.csv).");
  EXPECT_EQ(lines.back().level, 1);
  EXPECT_THAT(lines.back().text, ::testing::StartsWith("Full path '"));
  EXPECT_THAT(lines.back().text, ::testing::EndsWith("': No such file or directory"));
}
