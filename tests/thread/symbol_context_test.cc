/*
 * Checks the symbol path, which joins the current directory, the program's directory and up to
 * three environment variables with ';', and the single process-wide ProcessSymbols object. The
 * fixture removes the variables before each test and restores them after it, so the surrounding
 * environment cannot change the result. Expected paths are worked out separately from getcwd and
 * /proc/self/exe.
 */
#include "thread/symbol_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ProgramDirectory() {
  char path[4096] = {};
  // readlink adds no terminator, so its count sets the length; a failure, -1, gives an empty
  // string.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

std::string CurrentDirectory() {
  char cwd[4096] = {};
  return getcwd(cwd, sizeof cwd) ? cwd : "";
}

class SymbolPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = getenv(name);
      // The flag tells a variable that was unset from one set to an empty text. The value is
      // copied before unsetenv can invalidate the pointer.
      saved_.emplace_back(v != nullptr, v ? v : "");
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) {
        setenv(kNames[i], saved_[i].second.c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }

  static constexpr const char* kNames[3] = {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH", "SYSTEMROOT"};
  std::vector<std::pair<bool, std::string>> saved_;
  char buffer_[ProcessSymbols::kPathSize];
};

TEST_F(SymbolPathTest, DirectoriesOnlyWithoutVariables) {
  EXPECT_EQ(buffer_, BuildSymbolPath(buffer_, sizeof buffer_));
  EXPECT_EQ(CurrentDirectory() + ";" + ProgramDirectory(), std::string(buffer_));
}

TEST_F(SymbolPathTest, VariablesFollowInOrder) {
  setenv("SYSTEMROOT", "/sysroot", 1);
  setenv("_NT_SYMBOL_PATH", "srv*/symbols", 1);
  BuildSymbolPath(buffer_, sizeof buffer_);
  EXPECT_EQ(CurrentDirectory() + ";" + ProgramDirectory() + ";srv*/symbols;/sysroot", std::string(buffer_));
  // Set last but expected in the middle: the path has a fixed order, whatever order the variables
  // were set in.
  setenv("_NT_ALTERNATE_SYMBOL_PATH", "/alt", 1);
  BuildSymbolPath(buffer_, sizeof buffer_);
  EXPECT_EQ(CurrentDirectory() + ";" + ProgramDirectory() + ";srv*/symbols;/alt;/sysroot", std::string(buffer_));
}

TEST_F(SymbolPathTest, CutAt8191Characters) {
  std::string a(5000, 'a'), b(5000, 'b');
  setenv("_NT_SYMBOL_PATH", a.c_str(), 1);
  setenv("_NT_ALTERNATE_SYMBOL_PATH", b.c_str(), 1);
  BuildSymbolPath(buffer_, sizeof buffer_);
  std::string full = CurrentDirectory() + ";" + ProgramDirectory() + ";" + a + ";" + b;
  // The two values and their separator alone make 10001 characters, so the text is cut whatever
  // the directories are.
  ASSERT_EQ(8191u, std::string(buffer_).size());
  EXPECT_EQ(full.substr(0, 8191), std::string(buffer_));
  // A smaller caller buffer is honoured as well.
  char small[8];
  // The fill leaves no zero byte, so the terminator has to come from the call.
  memset(small, 'x', sizeof small);
  BuildSymbolPath(small, sizeof small);
  EXPECT_LE(strlen(small), 7u);
}

TEST_F(SymbolPathTest, NothingForADebuggerThatIsNotThere) {
  testing::internal::CaptureStderr();
  BuildSymbolPath(buffer_, sizeof buffer_);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(ProcessSymbolsTest, ProcessWideContextHoldsPathAndProcess) {
  ProcessSymbols& symbols = ProcessSymbolContext();
  EXPECT_EQ(&symbols, &ProcessSymbolContext());
  EXPECT_NE(std::string(symbols.SymbolPath()).find(ProgramDirectory()), std::string::npos);
  EXPECT_GE(symbols.ProcessHandle(), 0);
  EXPECT_FALSE(symbols.Initialised());
}

}  // namespace
