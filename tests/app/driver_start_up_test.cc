// The program's start-up after the logger runs: credentials and the output
// directory, through the built program. Nothing answers for the database, so
// every run here ends at the connection with exit code 255.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/driver_run.h"

namespace {

class StartUp : public ::testing::Test {
 protected:
  // Points the ODBC settings at the empty odbc_ directory so that the connection fails, and checks
  // for exit code 255. The checks are EXPECT, so a run that fails them still comes back with its
  // output for the test to examine.
  ProgramRun Run(const std::vector<std::string>& args, const std::string& input = "") {
    ProgramRun run = RunQuorlen(work_.path(), args, input,
                                {"ODBCSYSINI=" + odbc_.path(), "ODBCINI=" + odbc_.path() + "/odbc.ini"});
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(255, WEXITSTATUS(run.status)) << run.err;
    return run;
  }

  // The text of the run's one log file.
  std::string LogText() {
    // Takes the first entry with the prefix, so a test should start the program just once before
    // reading the log.
    for (const auto& name : work_.Entries()) {
      if (name.rfind("Quorlen_Log_", 0) == 0) {
        std::ifstream in(work_.path() + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
      }
    }
    ADD_FAILURE() << "no log file";
    return "";
  }

  TempDir work_;
  TempDir odbc_;  // no drivers registered
};

// Without -dbpass the program prompts although -dbuser is given, and the typed login dbo is the
// one logged. Both prompts stand on one line of output because input from a pipe is not echoed.
TEST_F(StartUp, PromptedPasswordIsNeitherShownNorLogged) {
  ProgramRun run = Run({"-db", "cfg", "-b", "srv", "-dbauth", "-dbuser", "sa"}, "dbo\npw-secret-1\n");
  EXPECT_NE(std::string::npos, run.out.find("Please enter Database Authentication parameters\nLogin: Password: "));
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("Login: dbo\r\n"));
  for (const std::string* text : {&run.out, &run.err, &log}) {
    EXPECT_EQ(std::string::npos, text->find("pw-secret-1"));
  }
}

TEST_F(StartUp, NoPromptWhenBothCredentialsAreGiven) {
  ProgramRun run = Run({"-db", "cfg", "-b", "srv", "-dbauth", "-dbuser", "sa", "-dbpass", "pw"});
  EXPECT_EQ(std::string::npos, run.out.find("Please enter"));
}

TEST_F(StartUp, NoPromptWithoutDbAuth) {
  ProgramRun run = Run({"-db", "cfg", "-b", "srv", "-dbuser", "sa"});
  EXPECT_EQ(std::string::npos, run.out.find("Please enter"));
}

TEST_F(StartUp, BannerLinesAreLoggedWithoutTheRightsNotice) {
  Run({"-db", "cfg", "-b", "srv"});
  std::string log = LogText();
  // Each text runs from the } that closes the log line's prefix to the line end, so the message
  // must match in full.
  for (const char* line : {"} 2007 Quorlen\r\n", "} 2007 Quorlen Version 4.1.4.5\r\n",
                           "} Modification date: Jul 16 2007\r\n"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
  EXPECT_EQ(std::string::npos, log.find("Copyright"));
}

TEST_F(StartUp, MissingOutputDirectoryIsCreated) {
  Run({"-db", "cfg", "-b", "srv", "-OL", "reports"});
  struct stat st;
  ASSERT_EQ(0, stat((work_.path() + "/reports").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(std::string::npos, LogText().find("Created output directory 'reports'"));
}

TEST_F(StartUp, ExistingOutputNameIsLeftAlone) {
  ASSERT_EQ(0, mkdir((work_.path() + "/reports").c_str(), 0755));
  Run({"-db", "cfg", "-b", "srv", "-OL", "reports"});
  EXPECT_EQ(std::string::npos, LogText().find("Created output directory"));
}

// The parent directory, missing, does not exist, so the nested path cannot be made; both the
// screen and the log must say so.
TEST_F(StartUp, OutputDirectoryThatCannotBeCreatedEndsTheRun) {
  ProgramRun run = Run({"-db", "cfg", "-b", "srv", "-OL", "missing/reports"});
  EXPECT_NE(std::string::npos, run.out.find("Could not create output path 'missing/reports'"));
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("Could not create output path 'missing/reports'"));
  // The run ended before the database was tried.
  EXPECT_EQ(std::string::npos, log.find("Failed to open database connection"));
  // The one entry is the log file, so no part of the path was left behind.
  EXPECT_EQ(1u, work_.Entries().size());
}

TEST_F(StartUp, PasswordArgumentIsBlankedInTheProcessArguments) {
  std::string cmdline;
  // Called while the program waits at its login prompt, since its /proc entry can be read only
  // while the process exists.
  auto readArguments = [&](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    cmdline = ss.str();
  };
  // Without a login the program prompts, and waits there for us.
  ProgramRun run = RunQuorlenAtPrompt(work_.path(), {"-db", "cfg", "-b", "srv", "-dbauth", "-dbpass", "pw-secret-2"},
                                      {"ODBCSYSINI=" + odbc_.path()}, "Login: ", readArguments, "dbo\n\n");
  EXPECT_EQ(255, WEXITSTATUS(run.status));
  // The length 8 keeps the NUL after the seven characters of -dbpass. Finding it proves that the
  // arguments were read; an empty cmdline would pass the next check without showing anything.
  ASSERT_NE(std::string::npos, cmdline.find(std::string("-dbpass\0", 8))) << "arguments not read";
  EXPECT_EQ(std::string::npos, cmdline.find("pw-secret-2"));
  EXPECT_EQ(std::string::npos, LogText().find("pw-secret-2"));
}

}  // namespace
