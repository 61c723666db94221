// The credential prompt driven through a real pseudo-terminal, and through
// plain redirected input.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/credential_prompt.h"
#include "app/run_settings.h"
#include "log/debug_logger.h"

namespace {

// What the child saw, one "key=value" line each.
using Report = std::map<std::string, std::string>;

// Steps run in order, and each waits for its text only in the output that follows the previous
// match.
struct Step {
  std::string waitFor;  // terminal output to wait for before typing
  std::string type;
};

struct PromptRun {
  Report report;
  std::string screen;  // everything the terminal showed
  // Holds the raw value from waitpid, so it has to be read through WIFEXITED and WEXITSTATUS.
  int status = -1;
};

// Compares the mode flags and control characters, which is where echo, line editing and signal
// keys are set; line speeds are left out.
bool operator==(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// In the child: run the prompt on its standard streams and report the result.
[[noreturn]] void RunPromptAndReport(int reportFd, const std::string& login, const std::string& password) {
  RunSettings& settings = RunSettings::Instance();
  // After a fork the child has a copy of the parent's settings, so they are cleared before the
  // starting values go in.
  settings.Reset();
  settings.SetDbAuth(true);
  settings.SetDbLogin(login);
  settings.SetDbPassword(password);
  // Entries inherited from the parent are dropped, so the report shows only what the prompt itself
  // logged.
  Logger().Queue().TakeAll();
  Logger().Queue().SetRunning(true);

  termios before{}, after{};
  // This call fails on a pipe, and the report then says "n/a" instead of judging whether the mode
  // was restored.
  bool tty = tcgetattr(STDIN_FILENO, &before) == 0;
  PromptForCredentials();
  if (tty) tcgetattr(STDIN_FILENO, &after);

  std::ostringstream out;
  out << "login=" << settings.GetDbLogin() << "\n";
  out << "password=" << settings.GetDbPassword() << "\n";
  out << "restored=" << (tty ? (before == after ? "yes" : "no") : "n/a") << "\n";
  std::string logged;
  // The bar closes each entry, which makes the number of entries and any trailing blanks visible.
  for (auto& e : Logger().Queue().TakeAll()) logged += std::string(e->message.Narrow()) + "|";
  out << "log=" << logged << "\n";
  std::string text = out.str();
  if (write(reportFd, text.data(), text.size()) < 0) _exit(3);
  // The child leaves with _exit so that it neither returns into the test runner nor flushes output
  // buffers copied from the parent.
  _exit(0);
}

Report ParseReport(const std::string& text) {
  Report r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first equals sign, so a value may contain more of them.
    auto eq = line.find('=');
    if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return r;
}

// Reads until every write end of the pipe is closed. The caller must close its own copy first, or
// this would wait forever.
std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

// Reads terminal output until `text` has appeared after `from`, or 10 s pass.
bool WaitForScreen(int master, std::string& screen, size_t from, const std::string& text) {
  for (int i = 0; i < 1000 && screen.find(text, from) == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[1024];
      ssize_t n = read(master, buf, sizeof buf);
      // Nothing more can be read once the child is gone, so waiting out the remaining time would
      // be pointless.
      if (n <= 0) return false;
      screen.append(buf, n);
    }
  }
  return screen.find(text, from) != std::string::npos;
}

PromptRun RunOnTerminal(const std::string& login, const std::string& password, const std::vector<Step>& steps) {
  PromptRun run;
  int reportPipe[2];
  EXPECT_EQ(0, pipe(reportPipe));
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  int master = -1;
  // The child gets the new terminal as its standard input, output and error; the parent types and
  // reads through the master end.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    close(reportPipe[0]);
    RunPromptAndReport(reportPipe[1], login, password);
  }
  close(reportPipe[1]);
  EXPECT_GT(pid, 0);
  size_t from = 0;
  for (const Step& step : steps) {
    // The terminal treats a key according to the mode in force when it arrives, so typing before
    // the prompt shows could get keys echoed or edited as a line.
    EXPECT_TRUE(WaitForScreen(master, run.screen, from, step.waitFor)) << "never saw: " << step.waitFor;
    from = run.screen.find(step.waitFor, from) + step.waitFor.size();
    EXPECT_EQ(static_cast<ssize_t>(step.type.size()), write(master, step.type.data(), step.type.size()));
  }
  // This returns only when the child has exited, since it holds the last write end.
  run.report = ParseReport(ReadAll(reportPipe[0]));
  close(reportPipe[0]);
  // The child has ended once the report pipe closed; drain what it showed.
  char buf[1024];
  // On Linux, reading the master fails once the child's side is closed and the output is used up,
  // which ends the loop.
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) run.screen.append(buf, n);
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

// What the terminal showed after the password prompt.
std::string AfterPasswordPrompt(const std::string& screen) {
  auto at = screen.find("Password: ");
  // The prompt text is 10 characters long. The marker for a missing prompt cannot equal any
  // expected screen text, so the check fails with a clear message.
  return at == std::string::npos ? "<no prompt>" : screen.substr(at + 10);
}

TEST(PromptOnTerminal, BackspaceErasesTheLastKeyAndOnlyAsterisksShow) {
  PromptRun run = RunOnTerminal("sa", "", {{"Login: ", "\n"}, {"Password: ", "abc\x7f\r"}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ("sa", run.report["login"]);  // Enter alone keeps the login
  EXPECT_EQ("ab", run.report["password"]);
  EXPECT_EQ("yes", run.report["restored"]);
  // Three asterisks for three keys, then back, blank, back to wipe the last one. The terminal
  // turns the line end into CR LF; on a pipe it stays a bare LF.
  EXPECT_EQ("***\b \b\r\n", AfterPasswordPrompt(run.screen));
  EXPECT_NE(std::string::npos, run.screen.find("Please enter Database Authentication parameters\r\nLogin: "));
  // The login is logged; the password never is.
  EXPECT_EQ("Login:|", run.report["log"]);  // trailing blanks are trimmed
}

TEST(PromptOnTerminal, TypedLoginReplacesTheOldOneAndIsLogged) {
  PromptRun run = RunOnTerminal("sa", "", {{"Login: ", "operator 1\n"}, {"Password: ", "s3cret!\n"}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ("operator 1", run.report["login"]);
  EXPECT_EQ("s3cret!", run.report["password"]);
  EXPECT_EQ("Login: operator 1|", run.report["log"]);
  EXPECT_EQ(std::string::npos, run.screen.find("s3cret"));
}

TEST(PromptOnTerminal, CtrlCDiscardsTheKeysAndKeepsTheEarlierPassword) {
  // Byte 3 has to reach the program as a key. If the terminal still turned it into SIGINT, the
  // child would die and WIFEXITED would be false.
  PromptRun run = RunOnTerminal("sa", "old", {{"Login: ", "\n"}, {"Password: ", "xy\x03"}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "the child must not die of SIGINT";
  EXPECT_EQ("old", run.report["password"]);
  EXPECT_EQ("yes", run.report["restored"]);
}

TEST(PromptOnTerminal, EscapeEndsTheInputAndKeepsWhatWasTyped) {
  // Unlike Ctrl-C, Escape accepts the keys so far, so "ab" replaces "old".
  PromptRun run = RunOnTerminal("sa", "old", {{"Login: ", "\n"}, {"Password: ", "ab\x1b"}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ("ab", run.report["password"]);
  EXPECT_EQ("yes", run.report["restored"]);
}

TEST(PromptOnTerminal, ControlKeysAreIgnoredAndBackspaceOnNothingShowsNothing) {
  // The erase key comes first, with nothing to erase. Codes 1, 4 and tab are skipped, so only "q"
  // counts and shows one asterisk.
  PromptRun run = RunOnTerminal("sa", "", {{"Login: ", "\n"}, {"Password: ", "\x7f\x01q\x04\t\r"}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ("q", run.report["password"]);
  EXPECT_EQ("*\r\n", AfterPasswordPrompt(run.screen));
}

TEST(PromptOnTerminal, AnOverlongLoginKeepsItsFirst253Characters) {
  std::string longLogin(300, 'u');
  // The 47 characters past the limit have to be consumed up to the line end, or they would become
  // the start of the password.
  PromptRun run = RunOnTerminal("", "", {{"Login: ", longLogin + "\n"}, {"Password: ", "pw\r"}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(std::string(253, 'u'), run.report["login"]);
  // The rest of the line is not taken for key presses.
  EXPECT_EQ("pw", run.report["password"]);
}

TEST(PromptOnTerminal, OnlyThe255FirstOf256KeysCount) {
  std::string keys;
  // No Enter is sent: the 256th key ends the input by itself. It still shows an asterisk but is
  // not stored, so 256 asterisks stand against 255 characters. The changing letters would reveal a
  // lost or shifted key.
  for (int i = 0; i < 300; ++i) keys.push_back(static_cast<char>('a' + i % 26));
  PromptRun run = RunOnTerminal("sa", "", {{"Login: ", "\n"}, {"Password: ", keys}});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(keys.substr(0, 255), run.report["password"]);
  EXPECT_EQ(std::string(256, '*') + "\r\n", AfterPasswordPrompt(run.screen));
}

// Without a terminal, keys are the bytes of standard input.
PromptRun RunOnPipe(const std::string& input, const std::string& login, const std::string& password) {
  PromptRun run;
  // One pipe each for the keys, the report and the child's standard output; index 0 is the read
  // end and index 1 the write end.
  int in[2], report[2], screen[2];
  EXPECT_EQ(0, pipe(in));
  EXPECT_EQ(0, pipe(report));
  EXPECT_EQ(0, pipe(screen));
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(screen[1], STDOUT_FILENO);
    // If the child kept this write end open, its own standard input would never reach the end.
    close(in[1]);
    close(report[0]);
    close(screen[0]);
    RunPromptAndReport(report[1], login, password);
  }
  // The parent gives up the ends that the child uses, so that ReadAll sees the end of both streams
  // when the child exits.
  close(in[0]);
  close(report[1]);
  close(screen[1]);
  EXPECT_EQ(static_cast<ssize_t>(input.size()), write(in[1], input.data(), input.size()));
  // Closing the pipe is what the child sees as end of input.
  close(in[1]);
  run.report = ParseReport(ReadAll(report[0]));
  run.screen = ReadAll(screen[0]);
  close(report[0]);
  close(screen[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST(PromptOnPipe, LinesAndKeysComeFromStandardInput) {
  // The literal is split because "c" is a hex digit and would otherwise join the escape. Byte 8
  // erases "b", leaving "ac".
  PromptRun run = RunOnPipe("dbo\nab\x08" "c\n", "sa", "old");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ("dbo", run.report["login"]);
  EXPECT_EQ("ac", run.report["password"]);
  // The login does not appear here, as there is no terminal to echo it.
  EXPECT_EQ("Please enter Database Authentication parameters\nLogin: Password: **\b \b*\n", run.screen);
}

// Piped bytes are taken as they are: 127 is a printable code there like 32
// to 126, and only 8 erases; 127 stands for the erase key only when it
// comes from a terminal.
TEST(PromptOnPipe, Byte127IsAPasswordCharacterAndOnly8Erases) {
  PromptRun run = RunOnPipe("dbo\na\x7f" "b\x08" "c\n", "sa", "old");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  // Of a, 127, b, only "b" is erased before "c" arrives, so byte 127 stays in the password and has
  // its own asterisk.
  EXPECT_EQ("a\x7f" "c", run.report["password"]);
  EXPECT_EQ("Please enter Database Authentication parameters\nLogin: Password: ***\b \b*\n", run.screen);
}

TEST(PromptOnPipe, EndOfInputKeepsBothValues) {
  // Both questions meet the end of input at once, which must not be taken for an empty answer that
  // clears the old value.
  PromptRun run = RunOnPipe("", "sa", "old");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ("sa", run.report["login"]);
  EXPECT_EQ("old", run.report["password"]);
  EXPECT_EQ("Login:|", run.report["log"]);  // trailing blanks are trimmed
}

TEST(PromptOnPipe, ALastLineWithoutLineEndIsKeptWhole) {
  // The end of input closes the login line just as a line end would; the password then finds
  // nothing to read and keeps its old value.
  PromptRun run = RunOnPipe("dbo", "sa", "old");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ("dbo", run.report["login"]);
  EXPECT_EQ("old", run.report["password"]);
}

}  // namespace
