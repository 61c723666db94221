// The built program refusing its command line: exact texts on standard
// error, nothing on standard output, exit code 1 and no file left behind.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/driver_run.h"

namespace {

// Expected in front of every complaint, its closing blank line included. The comparison is byte
// for byte, so a change to the program's banner has to be made here too.
const char kBanner[] =
    "2007 Quorlen Version 4.1.4.5\n"
    "Copyright (c) 2007 Quorlen developers. All rights reserved.\n"
    "Modification date: Jul 16 2007\n\n";

// The spaces before some line ends are part of the expected text; an editor that trims them breaks
// the help cases.
const char kUsage[] =
    "Usage: Quorlen.exe -db <db name> -b <service name> [-n <db server>][-dbauth][-dbuser <username>]"
    "[-dbpass <password>][-OL <path>][-help|-?]\n\n"
    "    -db <db name>        : Name of the Orvane Configuration Database\n"
    "    -b <service name>    : Orvane Enterprise Server service name\n"
    "                               - specify 'all' to query all servers\n"
    "    [-n <db server>]     : Hostname or IP address of the database server\n"
    "                           (Default: localhost)\n"
    "    [-dbauth]            : Allows the use of Database Authentication \n"
    "                           credentials to connect to the database server.\n"
    "                           (Default: Windows Authentication)\n"
    "    [-dbuser <username>] : Username (if using Database Authentication)\n"
    "    [-dbpass <password>] : User password (if using Database Authentication)\n"
    "    [-OL <path>]         : Directory to place output files\n"
    "    [-help | -?]         : Displays this help screen\n\n"
    "    Advanced options:\n"
    "    [-invokesync]        : Invoke sync request for users held in 'Awaiting\n"
    "                           Patch' or 'Error' state\n";

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  std::string complaint;  // what follows the banner
};

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

// Each case gets a fresh directory, so any entry in it after the run was left by the program.
TEST_P(RefusedCommandLine, PrintsTheComplaintAndEndsWithOne) {
  TempDir dir;
  ProgramRun run = RunQuorlen(dir.path(), GetParam().args);
  EXPECT_EQ(kBanner + GetParam().complaint, run.err);
  EXPECT_EQ("", run.out);
  // The exit code below has a meaning only if the program ended by itself and not by a signal.
  EXPECT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(1, WEXITSTATUS(run.status));
  // The message is evaluated only when the check fails, and then there is a first entry to name.
  EXPECT_TRUE(dir.Entries().empty()) << dir.Entries().front();
}

// The rows also fix which complaint wins. Help comes before missing options, with either prefix
// and in any case. A bad argument comes before a missing name: "-db cfg all" complains of "all",
// not of the absent -b. With both names missing, the database name is reported. An option is not
// taken as another's value, and the message repeats it as typed, so -DBPASS keeps its capitals.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLine,
    ::testing::Values(
        RefusedCase{"NoArgument", {}, kUsage},
        RefusedCase{"QuestionMark", {"-?"}, kUsage},
        RefusedCase{"HelpAmongValidOptions", {"-db", "cfg", "-b", "all", "/HELP", "-dbauth"}, kUsage},
        RefusedCase{"HelpWinsOverMissingOptions", {"-n", "host", "/?"}, kUsage},
        RefusedCase{"NoServiceName",
                    {"-db", "cfg", "-n", "host"},
                    "Service Name ('-b') required. Use '-?' for more information.\n"},
        RefusedCase{"NoDatabaseName", {"-b", "all"}, "Database name ('-db') required. Use '-?' for more information.\n"},
        RefusedCase{"NeitherName", {"-invokesync"}, "Database name ('-db') required. Use '-?' for more information.\n"},
        RefusedCase{"UndeclaredOption",
                    {"-db", "cfg", "-b", "all", "-verbose"},
                    "Invalid argument: -verbose. Use -? for more information.\n"},
        RefusedCase{"WordWithoutPrefix",
                    {"-db", "cfg", "all"},
                    "Invalid argument: all. Use -? for more information.\n"},
        RefusedCase{"ValueOptionLast",
                    {"-db", "cfg", "-b", "all", "-OL"},
                    "Argument required with -OL. Use -? for more information.\n"},
        RefusedCase{"OptionInPlaceOfValue",
                    {"-dbuser", "-DBPASS"},
                    "Argument value required between -dbuser and -DBPASS for -dbuser. Use -? for more "
                    "information.\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

}  // namespace
