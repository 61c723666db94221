// Copying the command line into the Run settings, and the required-option
// check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_settings.h"
#include "cmdline/command_line_parser.h"

namespace {

// RunSettings is one object shared by the whole process, so it is reset before and after each
// test; otherwise a value set by one test could satisfy or break a check in the next. The parser
// is a member and therefore new for each test.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { RunSettings::Instance().Reset(); }
  void TearDown() override { RunSettings::Instance().Reset(); }

  // Parses `args` with the program's option table.
  CommandLineParser& Parse(std::vector<std::string> args) {
    // The strings are kept in the fixture because argv_ holds bare pointers into them. The program
    // name goes in first, since inserting moves the strings and would invalidate pointers taken
    // earlier.
    args_ = std::move(args);
    args_.insert(args_.begin(), "quorlen");
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.c_str());
    // The closing null is not counted in the argument count, just as in main: {"-db", "cfg"} gives
    // a count of 3 and four entries in argv_.
    argv_.push_back(nullptr);
    for (const char* v : {"n", "db", "b"}) parser_.AddValueArg(v);
    parser_.AddFlagArg("dbauth");
    for (const char* v : {"dbuser", "dbpass", "OL"}) parser_.AddValueArg(v);
    for (const char* f : {"invokesync", "help", "?"}) parser_.AddFlagArg(f);
    // An ASSERT cannot be used in a function that returns a value, so a failed parse is reported
    // here and the test carries on.
    EXPECT_TRUE(parser_.Parse(static_cast<int>(args_.size()), argv_.data())) << parser_.GetErrorText();
    return parser_;
  }

  RunSettings& settings() { return RunSettings::Instance(); }

 private:
  std::vector<std::string> args_;
  std::vector<const char*> argv_;
  CommandLineParser parser_;
};

TEST_F(OptionsTest, FillsEveryFieldFromTheCommandLine) {
  settings().ApplyOptions(
      Parse({"-n", "db1.example", "-db", " Cfg ", "-b", "myserver", "-dbauth", "-dbuser", "sa", "-dbpass", "pw",
             "-OL", "out dir", "-invokesync"}));
  EXPECT_EQ("db1.example", settings().GetDbServer());
  EXPECT_EQ(" Cfg ", settings().GetDbName());  // spaces stay
  EXPECT_EQ("MYSERVER", settings().GetServiceName());
  EXPECT_FALSE(settings().GetAllServers());
  EXPECT_TRUE(settings().GetDbAuth());
  EXPECT_EQ("sa", settings().GetDbLogin());
  EXPECT_EQ("pw", settings().GetDbPassword());
  EXPECT_EQ("out dir", settings().GetOutputDir());
  EXPECT_TRUE(settings().GetInvokeSync());
}

TEST_F(OptionsTest, AllInAnyCaseSelectsEveryServer) {
  for (const char* value : {"all", "All", "ALL", "aLl"}) {
    // Without this reset, the flag set by the previous spelling would let the next one pass
    // unnoticed.
    settings().Reset();
    settings().ApplyOptions(Parse({"-db", "cfg", "-b", value}));
    EXPECT_TRUE(settings().GetAllServers()) << value;
    EXPECT_EQ("ALL", settings().GetServiceName());
  }
  settings().Reset();
  // The value is compared whole and untrimmed, so the trailing blank makes this an ordinary
  // service name.
  settings().ApplyOptions(Parse({"-db", "cfg", "-b", "all "}));
  EXPECT_FALSE(settings().GetAllServers());
}

TEST_F(OptionsTest, OnlyAsciiLettersAreRaised) {
  // Byte E9 lies outside ASCII and must pass through unchanged, while the letters around it are
  // raised.
  settings().ApplyOptions(Parse({"-db", "cfg", "-b", "srv-\xE9t\xE9_1"}));
  EXPECT_EQ("SRV-\xE9T\xE9_1", settings().GetServiceName());
}

TEST_F(OptionsTest, DefaultsWhenOptionalOptionsAreMissing) {
  settings().ApplyOptions(Parse({"-db", "cfg", "-b", "srv"}));
  EXPECT_EQ("localhost", settings().GetDbServer());
  EXPECT_FALSE(settings().GetDbAuth());
  EXPECT_EQ("", settings().GetOutputDir());
  EXPECT_FALSE(settings().GetInvokeSync());
}

TEST_F(OptionsTest, CredentialsWithoutDbAuthAreNotUsed) {
  // The user and password are given, but without -dbauth both must stay empty in the settings.
  settings().ApplyOptions(Parse({"-db", "cfg", "-b", "srv", "-dbuser", "sa", "-dbpass", "pw"}));
  EXPECT_FALSE(settings().GetDbAuth());
  EXPECT_EQ("", settings().GetDbLogin());
  EXPECT_EQ("", settings().GetDbPassword());
}

struct RequiredCase {
  std::vector<std::string> args;
  bool ok;
  std::string stderrText;
};

class RequiredOptions : public OptionsTest, public ::testing::WithParamInterface<RequiredCase> {};

// The text is compared in full, so a second message would fail the test. With only -n given, both
// required options are missing, yet just the one for -db is expected. Options given with an empty
// value count as present.
TEST_P(RequiredOptions, ReportsOnlyTheFirstMissingOption) {
  CommandLineParser& parser = Parse(GetParam().args);
  ::testing::internal::CaptureStderr();
  bool ok = CheckRequiredOptions(parser);
  EXPECT_EQ(GetParam().stderrText, ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(GetParam().ok, ok);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequiredOptions,
    ::testing::Values(
        RequiredCase{{"-db", "cfg", "-b", "srv"}, true, ""},
        RequiredCase{{"-db", "", "-b", ""}, true, ""},
        RequiredCase{{"-n", "host"}, false,
                     "Database name ('-db') required. Use '-?' for more information.\n"},
        RequiredCase{{"-b", "srv"}, false, "Database name ('-db') required. Use '-?' for more information.\n"},
        RequiredCase{{"-db", "cfg"}, false, "Service Name ('-b') required. Use '-?' for more information.\n"}));

}  // namespace
