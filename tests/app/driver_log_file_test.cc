// The run's log file name: the first free counter for the start minute, taken
// so that no other run can have it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/program_driver.h"
#include "tests/app/driver_run.h"

namespace {

// Runs the body with the current directory switched to a fresh one.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
    saved_ = buf;
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
  }
  void TearDown() override { ASSERT_EQ(0, chdir(saved_.c_str())); }

  TempDir dir_;
  std::string saved_;
};

os::SystemTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
  os::SystemTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = 59;
  return t;
}

TEST(LogFileName, IsStampedWithTheStartMinuteAndTheCounter) {
  EXPECT_EQ("Quorlen_Log_20070716_0905_1.txt", LogFileName(At(2007, 7, 16, 9, 5), 1));
  EXPECT_EQ("Quorlen_Log_20241231_2359_12.txt", LogFileName(At(2024, 12, 31, 23, 59), 12));
}

TEST_F(InTempDir, SkipsNamesHeldByFilesAndDirectories) {
  os::SystemTime t = At(2007, 7, 16, 9, 5);
  FILE* f = fopen("Quorlen_Log_20070716_0905_1.txt", "w");
  ASSERT_NE(nullptr, f);
  fputs("earlier run", f);
  fclose(f);
  ASSERT_EQ(0, mkdir("Quorlen_Log_20070716_0905_2.txt", 0755));
  ASSERT_EQ(0, symlink("nowhere", "Quorlen_Log_20070716_0905_3.txt"));

  EXPECT_EQ("Quorlen_Log_20070716_0905_4.txt", ReserveLogFile(t).name);
  struct stat st;
  ASSERT_EQ(0, stat("Quorlen_Log_20070716_0905_4.txt", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0, st.st_size);
  // The reservation holds: the next run moves on.
  EXPECT_EQ("Quorlen_Log_20070716_0905_5.txt", ReserveLogFile(t).name);
  // The earlier run's file is untouched.
  ASSERT_EQ(0, stat("Quorlen_Log_20070716_0905_1.txt", &st));
  EXPECT_EQ(11, st.st_size);
  // Another minute starts again at 1.
  EXPECT_EQ("Quorlen_Log_20070716_0906_1.txt", ReserveLogFile(At(2007, 7, 16, 9, 6)).name);
}

// Two runs of the program in one directory get two log files; within the same
// minute the second carries the counter 2. Nothing listens for the database,
// so both runs end after the log file was made.
TEST(ProgramLogFile, SecondRunInTheSameMinuteTakesCounterTwo) {
  TempDir work;
  TempDir odbc;  // no drivers registered: the connection fails at once
  std::vector<std::string> env = {"ODBCSYSINI=" + odbc.path(), "ODBCINI=" + odbc.path() + "/odbc.ini"};
  std::vector<std::string> args = {"-db", "cfg", "-b", "srv"};
  ProgramRun first = RunQuorlen(work.path(), args, "", env);
  ProgramRun second = RunQuorlen(work.path(), args, "", env);
  for (const ProgramRun* run : {&first, &second}) {
    ASSERT_TRUE(WIFEXITED(run->status));
    EXPECT_EQ(255, WEXITSTATUS(run->status)) << run->err;
  }
  std::vector<std::string> files = work.Entries();
  ASSERT_EQ(2u, files.size());
  for (const auto& name : files) {
    ASSERT_EQ(0u, name.find("Quorlen_Log_")) << name;
    ASSERT_EQ(31u, name.size()) << name;
  }
  std::string minute0 = files[0].substr(0, 26), minute1 = files[1].substr(0, 26);
  if (minute0 == minute1) {
    EXPECT_EQ(minute0 + "1.txt", files[0]);
    EXPECT_EQ(minute1 + "2.txt", files[1]);
  } else {
    // The minute turned between the runs: each starts at 1.
    EXPECT_EQ("1.txt", files[0].substr(26));
    EXPECT_EQ("1.txt", files[1].substr(26));
  }
}

}  // namespace
