/*
 * Checks how CommandLineParser reads an argv. Options are declared first, as flags or as options
 * with a value; Parse then walks the arguments, and GetArgValue, IsFlagSet and GetErrorText report
 * the outcome. Values are pointers into the argv itself, so the Argv helper has to stay alive
 * while they are queried. Results build up over several Parse calls on the same parser, while the
 * error text starts afresh with each.
 */
#include "cmdline/command_line_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program's own option table.
void DeclareProgramOptions(CommandLineParser& p) {
  // Names are declared without a prefix. Their spelling here matters for queries, which match it
  // exactly, though not for what the user types.
  p.AddValueArg("n");
  p.AddValueArg("db");
  p.AddValueArg("b");
  p.AddFlagArg("dbauth");
  p.AddValueArg("dbuser");
  p.AddValueArg("dbpass");
  p.AddValueArg("OL");
  p.AddFlagArg("invokesync");
  p.AddFlagArg("help");
  p.AddFlagArg("?");
}

// Owns an argv in the process's shape: program path first, null at the end.
struct Argv {
  // All strings are in place before the first pointer is taken; adding one afterwards could move
  // them and leave the pointers dangling. For the same reason a copy of an Argv would still point
  // into the original.
  explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
    storage.insert(storage.begin(), "quorlen");
    for (auto& s : storage) pointers.push_back(s.c_str());
    pointers.push_back(nullptr);
  }
  // Counts the program path but not the closing null.
  int argc() const { return static_cast<int>(storage.size()); }
  const char* const* argv() const { return pointers.data(); }
  std::vector<std::string> storage;
  std::vector<const char*> pointers;
};

// The arguments after the program path, and the exact message they must produce.
struct FaultCase {
  std::vector<std::string> args;
  std::string error;
};

class ParserFaults : public ::testing::TestWithParam<FaultCase> {};

// The message is compared in full, so it must quote the arguments in the spelling the user typed,
// as with -DBUSER.
TEST_P(ParserFaults, FailsWithOneMessage) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  Argv a(GetParam().args);
  EXPECT_FALSE(p.Parse(a.argc(), a.argv()));
  EXPECT_EQ(GetParam().error, p.GetErrorText());
}

// A value option at the very end gives "Argument required with"; one followed by a declared option
// with a dash gives the "between" message, which names both. Just one prefix character is removed,
// so --help is looked up as "-help" and is unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserFaults,
    ::testing::Values(
        FaultCase{{}, "No argument specified. Use -? for more information."},
        FaultCase{{"db"}, "Invalid argument: db. Use -? for more information."},
        FaultCase{{"-db", "cfg", "stray"}, "Invalid argument: stray. Use -? for more information."},
        FaultCase{{"-x"}, "Invalid argument: -x. Use -? for more information."},
        FaultCase{{"-"}, "Invalid argument: -. Use -? for more information."},
        FaultCase{{"/"}, "Invalid argument: /. Use -? for more information."},
        FaultCase{{"--help"}, "Invalid argument: --help. Use -? for more information."},
        FaultCase{{"-b", "all", "-DBUSER"}, "Argument required with -DBUSER. Use -? for more information."},
        FaultCase{{"-dbuser", "-DBPASS"},
                  "Argument value required between -dbuser and -DBPASS for -dbuser. Use -? for more information."},
        FaultCase{{"/OL", "-Help"},
                  "Argument value required between /OL and -Help for /OL. Use -? for more information."},
        FaultCase{{"-n", "-?"}, "Argument value required between -n and -? for -n. Use -? for more information."},
        // A long argument is quoted in full.
        FaultCase{{std::string(3000, 'w')},
                  "Invalid argument: " + std::string(3000, 'w') + ". Use -? for more information."}));

TEST(CommandLineParser, FlagsMatchEitherPrefixAndAnyCase) {
  for (const char* arg : {"-help", "/help", "-HELP", "/HeLp"}) {
    CommandLineParser p;
    DeclareProgramOptions(p);
    Argv a({arg});
    ASSERT_TRUE(p.Parse(a.argc(), a.argv())) << arg;
    EXPECT_TRUE(p.IsFlagSet("help")) << arg;
    // help and ? are separate flags: setting one does not set the other, so a caller has to ask
    // for both.
    EXPECT_FALSE(p.IsFlagSet("?")) << arg;
  }
  for (const char* arg : {"-?", "/?"}) {
    CommandLineParser p;
    DeclareProgramOptions(p);
    Argv a({arg});
    ASSERT_TRUE(p.Parse(a.argc(), a.argv()));
    EXPECT_TRUE(p.IsFlagSet("?"));
  }
}

TEST(CommandLineParser, ValuesAreTakenAsTypedAndPointIntoArgv) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  Argv a({"-DB", " cfg ", "/b", "All", "-dbauth", "-ol", "", "-INVOKESYNC"});
  ASSERT_TRUE(p.Parse(a.argc(), a.argv()));
  EXPECT_STREQ("", p.GetErrorText());
  // Compares addresses, not text: the value is argv[2] itself, with its spaces kept.
  EXPECT_EQ(a.argv()[2], p.GetArgValue("db"));
  EXPECT_STREQ(" cfg ", p.GetArgValue("db"));
  EXPECT_STREQ("All", p.GetArgValue("b"));
  EXPECT_STREQ("", p.GetArgValue("OL"));  // empty, but given
  EXPECT_EQ(nullptr, p.GetArgValue("n"));
  EXPECT_TRUE(p.IsFlagSet("dbauth"));
  EXPECT_TRUE(p.IsFlagSet("invokesync"));
  EXPECT_FALSE(p.IsFlagSet("help"));
  EXPECT_FALSE(p.IsFlagSet("undeclared"));
  EXPECT_EQ(nullptr, p.GetArgValue("undeclared"));
  // Queries name the option as declared.
  EXPECT_EQ(nullptr, p.GetArgValue("ol"));
}

// A value is turned down only if it is a dash followed by a declared name. "/dbpass" has a slash,
// and "-secret" is not declared, so both are taken as values.
TEST(CommandLineParser, ValuesThatOnlyLookLikeOptionsAreAccepted) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  Argv a({"-dbuser", "/dbpass", "-dbpass", "-secret", "-n", "/"});
  ASSERT_TRUE(p.Parse(a.argc(), a.argv())) << p.GetErrorText();
  EXPECT_STREQ("/dbpass", p.GetArgValue("dbuser"));
  EXPECT_STREQ("-secret", p.GetArgValue("dbpass"));
  EXPECT_STREQ("/", p.GetArgValue("n"));
}

TEST(CommandLineParser, RepeatedOptionsKeepTheLastValue) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  Argv a({"-b", "one", "-dbauth", "-b", "two", "-dbauth"});
  ASSERT_TRUE(p.Parse(a.argc(), a.argv()));
  EXPECT_STREQ("two", p.GetArgValue("b"));
  EXPECT_TRUE(p.IsFlagSet("dbauth"));
}

// Arguments take effect from left to right until the first fault. -help therefore counts even
// though Parse fails, while the -db after "oops" is never reached.
TEST(CommandLineParser, OptionsBeforeAFaultKeepTheirEffect) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  Argv a({"-b", "srv", "-help", "oops", "-db", "cfg"});
  EXPECT_FALSE(p.Parse(a.argc(), a.argv()));
  EXPECT_STREQ("srv", p.GetArgValue("b"));
  EXPECT_TRUE(p.IsFlagSet("help"));
  EXPECT_EQ(nullptr, p.GetArgValue("db"));
}

// Flags are looked up before value options, so both "-x" arguments set the flag and neither is
// taken as a value for the other.
TEST(CommandLineParser, AFlagNameShadowsAValueOptionOfTheSameName) {
  CommandLineParser p;
  p.AddValueArg("x");
  p.AddFlagArg("X");
  Argv a({"-x", "-x"});
  ASSERT_TRUE(p.Parse(a.argc(), a.argv()));
  EXPECT_TRUE(p.IsFlagSet("X"));
  EXPECT_EQ(nullptr, p.GetArgValue("x"));
}

TEST(CommandLineParser, CaseFoldingCoversOnlyAsciiLetters) {
  CommandLineParser p;
  p.AddFlagArg("\xE9t\xE9");  // Latin-1 bytes must match exactly
  Argv exact({"-\xE9T\xE9"});
  EXPECT_TRUE(p.Parse(exact.argc(), exact.argv()));
  // C9 and E9 are the capital and small form of one Latin-1 letter; they do not match, while the T
  // above matched t.
  Argv upper({"-\xC9t\xE9"});
  EXPECT_FALSE(p.Parse(upper.argc(), upper.argv()));
}

TEST(CommandLineParser, ParseKeepsEarlierResultsAndResetsOnlyTheErrorText) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  Argv bad({"-b"});
  EXPECT_FALSE(p.Parse(bad.argc(), bad.argv()));
  EXPECT_STRNE("", p.GetErrorText());
  Argv good({"-db", "cfg"});
  ASSERT_TRUE(p.Parse(good.argc(), good.argv()));
  EXPECT_STREQ("", p.GetErrorText());
  Argv more({"-b", "srv"});
  // This run does not mention -db, so its value from the run before must still stand.
  ASSERT_TRUE(p.Parse(more.argc(), more.argv()));
  EXPECT_STREQ("cfg", p.GetArgValue("db"));
  EXPECT_STREQ("srv", p.GetArgValue("b"));

  // Declaring again resets to "not given".
  p.AddValueArg("db");
  p.AddFlagArg("help");
  EXPECT_EQ(nullptr, p.GetArgValue("db"));
  EXPECT_FALSE(p.IsFlagSet("help"));
}

// A count of 0 succeeds without a message, unlike a count of 1, where the program path alone gives
// "No argument specified".
TEST(CommandLineParser, CountBelowOneIsAcceptedWithNothingDone) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  const char* none[] = {nullptr};
  EXPECT_TRUE(p.Parse(0, none));
  EXPECT_STREQ("", p.GetErrorText());
}

TEST(CommandLineParser, ACountLargerThanTheVectorStopsAtItsEnd) {
  CommandLineParser p;
  DeclareProgramOptions(p);
  const char* args[] = {"quorlen", "-db", nullptr};
  // The count claims five entries but the array has three. The null at index 2 has to end the
  // walk, or Parse would read past the array; -db is then left without a value.
  EXPECT_FALSE(p.Parse(5, args));
  EXPECT_STREQ("Argument required with -db. Use -? for more information.", p.GetErrorText());
}

}  // namespace
