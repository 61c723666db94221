#include "log/debug_logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <map>
#include <regex>
#include <thread>

#include "log/log_file_head.h"
#include "log/log_message.h"
#include "tests/log/log_test_support.h"
#ifndef _WIN32
#include "tests/platform/temp_registry.h"
#endif
#include "thread/timer_thread.h"

namespace {

using logtest::CountOf;
using logtest::FakeClock;
using logtest::FakeNow;
using logtest::Lines;
using logtest::LocalTime;
using logtest::ReadFile;
using logtest::RecordingSink;
using logtest::TempDir;

// Sends standard output to a file for the life of the object.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string& path) : path_(path) {
    fflush(stdout);
    saved_ = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutCapture() { Restore(); }
  std::string Text() {
    Restore();
    return ReadFile(path_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Hands records on to a sink the test owns.
class ForwardingSink : public LogSink {
 public:
  explicit ForwardingSink(LogSink* target) : target_(target) {}
  void Write(const LogRecord& record) override { target_->Write(record); }

 private:
  LogSink* target_;
};

class SignallingTimer : public Timer {
 public:
  void OnTimer() override { fired.Set(); }
  Event fired{true, false};
};

class DebugLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger().TakeQueuedForTest();
    // The timer thread runs before any logger start, so that its own start
    // notices never land in the middle of a test's records: a timer that has
    // fired shows the thread is past its start-up lines.
    SignallingTimer warmUp;
    warmUp.SetInterval(0);
    ScheduleTimer(&warmUp);
    ASSERT_EQ(1, warmUp.fired.Wait(10000));
    strcpy(settings_.applicationName.get(), "Quorlen");
    settings_.DebugLogLevel = 4;
    settings_.ConsoleLogLevel = 0;
  }
  void TearDown() override {
    StopLogger();
    Logger().SetSinkFactoryForTest(nullptr);
    Logger().SetClockForTest(&os::LocalTime);
    CancelTimer(&Logger().Midnight());
    Logger().Midnight().TakeFired();
    Logger().TakeQueuedForTest();
  }

  void SetLogFile(const std::string& path) { strcpy(settings_.DebugLogFile.get(), path.c_str()); }

  // Log files named after `name` that roll at 600 bytes, each opening with
  // `head`'s lines.
  void RollSmallFilesWithHead(LogFileHead* head, const std::string& name) {
    SetLogFileHead(head);
    SetLogFile(dir_.File(name));
    settings_.DebugLogLevel = 3;
    settings_.DebugLogAutoRoll = true;
    settings_.DebugLogSize = 600;
  }

  // Recording sinks in the event log, console and syslog slots; the real log file.
  void RecordOtherSinks() {
    Logger().SetSinkFactoryForTest([this](DebugLogger::SinkSlot slot, const LoggerConfig&) -> std::unique_ptr<LogSink> {
      switch (slot) {
        case DebugLogger::kEventLogSink:
          return std::make_unique<ForwardingSink>(&eventLog_);
        case DebugLogger::kConsoleSink:
          return std::make_unique<ForwardingSink>(&console_);
        case DebugLogger::kSyslogSink:
          return std::make_unique<ForwardingSink>(&syslog_);
        default:
          return nullptr;
      }
    });
  }

  // The names of the files in the test's directory that start with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(dir_.Path().c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

  // The message parts of the file's record lines (after the thread id).
  static std::vector<std::string> FileMessages(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& line : Lines(ReadFile(path))) {
      size_t at = line.find("} ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return out;
  }

#ifndef _WIN32
  // The event log sink registers its source in a store of the test's own:
  // another test process writing a shared one could make the registration
  // fail, and its notice would join the console's lines. (On Windows it
  // registers in the system's registry.)
  TempRegistry registry_;
#endif
  TempDir dir_;
  LoggerSettings settings_;
  RecordingSink eventLog_, console_, syslog_;
};

TEST_F(DebugLoggerTest, DriverLikeRunWritesTheLogFileAndTheConsole) {
  os::SystemTime today = os::LocalTime();
  char name[128];
  snprintf(name, sizeof name, "Quorlen_Log_%04d%02d%02d_%02d%02d_%d.txt", today.year, today.month, today.day,
           today.hour, today.minute, 1);
  std::string path = dir_.File(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);  // the driver reserves the name
  ASSERT_GE(fd, 0);
  close(fd);
  SetLogFile(path);
  settings_.ConsoleLogLevel = 2;

  StdoutCapture capture(dir_.File("stdout.txt"));
  ASSERT_TRUE(StartLogger(settings_));
  EXPECT_NE(std::string::npos, ReadFile(path).find("Current Date: ")) << "StartLogger returns once the file is open";
  for (int level = 0; level <= 5; ++level) LogMessage(level, "record at level %d\n", level);
  LogMessage(6, "record at level 6");
  StopLogger();
  std::string console = capture.Text();

  std::string text = ReadFile(path);
  auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  char date[32];
  snprintf(date, sizeof date, "Current Date: %04d/%02d/%02d", today.year, today.month, today.day);
  std::regex fileLine(R"(\[(\d{5})\] \(\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\):\{0x[0-9A-F]+\} (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, fileLine)) << lines[0];
  EXPECT_EQ("30000", m[1].str());
  EXPECT_EQ(date, m[2].str());
  char report[96];
  snprintf(report, sizeof report, "[DIAG] EVENT=Thread_report, THREADID=0x%X, THREADNAME=\"DebugLogger\"\r\n",
           Logger().ThreadId());
  EXPECT_EQ(1u, CountOf(text, report));
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, fileLine)) << line;
  for (int level = 0; level <= 5; ++level) {
    char expected[64];
    snprintf(expected, sizeof expected, "[%d0000] (", level);
    size_t at = text.find(std::string("record at level ") + char('0' + level) + "\r\n");
    ASSERT_NE(std::string::npos, at) << level;
    EXPECT_EQ(0u, text.compare(text.rfind("\r\n", at) + 2, strlen(expected), expected)) << level;
  }
  EXPECT_EQ(std::string::npos, text.find("record at level 6"));

  std::regex consoleLine(R"(\[(\d)0000\] \(\d\d:\d\d:\d\d\.\d{3}\):\{0x[0-9A-F]{4,}\} record at level (\d))");
  std::vector<std::string> shown;
  size_t start = 0;
  for (size_t end; (end = console.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = console.substr(start, end - start);
#ifdef _WIN32
    // Standard output is in text mode on Windows: each line feed goes out as CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
#endif
    ASSERT_TRUE(std::regex_match(line, m, consoleLine)) << line;
    EXPECT_EQ(m[1].str(), m[2].str());
    shown.push_back(m[2].str());
  }
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "5"}), shown);
}

TEST_F(DebugLoggerTest, LaterFilesListTheTimerThreadToo) {
  SetLogFile(dir_.File("first.txt"));
  ASSERT_TRUE(StartLogger(settings_));
  StopLogger();
  SetLogFile(dir_.File("second.txt"));
  ASSERT_TRUE(StartLogger(settings_));
  StopLogger();
  std::string text = ReadFile(dir_.File("second.txt"));
  EXPECT_EQ(1u, CountOf(text, "THREADNAME=\"DebugLogger\""));
  EXPECT_EQ(1u, CountOf(text, "THREADNAME=\"TimerThread\""));
}

TEST_F(DebugLoggerTest, RecordsQueuedBeforeStopAreWrittenAndOthersDropped) {
  SetLogFile(dir_.File("app.txt"));
  LogMessage(2, "dropped before the start");
  LogMessageAlways(2, "queued before the start");
  ASSERT_TRUE(StartLogger(settings_));
  LogMessage(2, "the last record");
  StopLogger();
  LogMessage(2, "dropped after the stop");
  EXPECT_EQ(0, Logger().Queue().Count());
  auto messages = FileMessages(dir_.File("app.txt"));
  auto has = [&](const char* m) { return std::find(messages.begin(), messages.end(), m) != messages.end(); };
  EXPECT_TRUE(has("queued before the start"));
  EXPECT_TRUE(has("the last record"));
  EXPECT_FALSE(has("dropped before the start"));
  EXPECT_FALSE(has("dropped after the stop"));
}

TEST_F(DebugLoggerTest, FourThreadsLoseNothingAndKeepTheirOrder) {
  SetLogFile(dir_.File("busy.txt"));
  settings_.DebugLogLevel = 2;  // records only
  ASSERT_TRUE(StartLogger(settings_));
  constexpr int kThreads = 4;
  constexpr int kEach = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) LogMessage(2, "T%d #%d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  StopLogger();
  std::vector<int> next(kThreads, 0);
  int other = 0;
  for (const auto& message : FileMessages(dir_.File("busy.txt"))) {
    int t = -1, i = -1;
    if (sscanf(message.c_str(), "T%d #%d", &t, &i) != 2 || t < 0 || t >= kThreads) {
      ++other;
      continue;
    }
    ASSERT_EQ(next[t], i) << "thread " << t;
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kEach, next[t]);
  EXPECT_EQ(0, other);
}

TEST_F(DebugLoggerTest, QueueLimitNoticesAndDropMode) {
  SetLogFile(dir_.File("queue.txt"));
  settings_.DebugLogLevel = 2;  // no head lines: the queue holds only the test's records
  settings_.DebugLogMaxEventQueue = 4;
  RecordOtherSinks();
  eventLog_.HoldAt("gate");
  for (int i = 1; i <= 6; ++i) LogMessageAlways(2, "record %d", i);
  ASSERT_TRUE(StartLogger(settings_));

  // Taking record 1 leaves 5 (> 4): drop mode; record 2 leaves 4 (> 3): the
  // warning; record 5 leaves 1 (< 2): all sinks again.
  const std::string exceeded =
      "[DIAG] EVENT=DebugLog_Max_Event_Queue_Exceeded, EVENTMSG=\"Dropping messages except for log file\"";
  const std::string warning =
      "[DIAG] EVENT=DebugLog_Max_Event_Queue_Threshold_Warning, EVENTMSG=\"Event queue has exceeded 75%\"";
  const std::string enabled =
      "[DIAG] EVENT=DebugLog_Max_Event_Queue_Threshold_Enabled, EVENTMSG=\"Event queue has dropped below 50%, "
      "re-enabling all logging.\"";

  // Second round, once drop mode has ended: a crossing of 75 % warns again.
  // The gate is queued only after the first round's last record has been
  // through the checks: an empty queue is not enough, because the logging
  // thread empties it when it takes a batch, before it checks the records.
  const auto firstRoundDone = [this] {
    const std::vector<std::string> seen = eventLog_.Messages();
    return std::find(seen.begin(), seen.end(), "record 6") != seen.end();
  };
  for (int i = 0; i < 1000 && !firstRoundDone(); ++i) SleepMs(10);
  ASSERT_TRUE(firstRoundDone());
  LogMessage(2, "gate");
  ASSERT_EQ(1, eventLog_.atGate.Wait(10000));
  for (int i = 1; i <= 5; ++i) LogMessage(2, "again %d", i);
  eventLog_.gate.Set();
  StopLogger();

  std::vector<std::string> expectedOthers = {exceeded, warning, enabled, "record 5", "record 6", "gate",
                                             warning,  "again 1", "again 2", "again 3", "again 4", "again 5"};
  EXPECT_EQ(expectedOthers, eventLog_.Messages());
  EXPECT_EQ(expectedOthers, console_.Messages());
  EXPECT_EQ(expectedOthers, syslog_.Messages());
  auto entries = eventLog_.Entries();
  EXPECT_EQ(0, entries[0].level);
  EXPECT_EQ(1, entries[1].level);

  std::vector<std::string> expectedFile = {exceeded, "record 1", warning, "record 2", "record 3", "record 4",
                                           enabled,  "record 5", "record 6", "gate", warning, "again 1",
                                           "again 2", "again 3", "again 4", "again 5"};
  EXPECT_EQ(expectedFile, FileMessages(dir_.File("queue.txt"))) << ReadFile(dir_.File("queue.txt"));
}

TEST_F(DebugLoggerTest, DropModeFileLinesCarryNoSourceName) {
  SetLogFile(dir_.File("source.txt"));
  settings_.DebugLogLevel = 2;
  settings_.DebugLogMaxEventQueue = 2;
  RecordOtherSinks();
  Logger().SetRunningForTest(true);
  for (int i = 1; i <= 4; ++i) LogMessage("Src", 2, "named %d", i);
  Logger().SetRunningForTest(false);
  ASSERT_TRUE(StartLogger(settings_));
  StopLogger();
  std::string text = ReadFile(dir_.File("source.txt"));
  EXPECT_NE(std::string::npos, text.find("} named 1\r\n")) << text;        // 3 left: drop mode
  EXPECT_NE(std::string::npos, text.find("} {Src} named 4\r\n")) << text;  // 0 left: all sinks again
  EXPECT_EQ((std::vector<std::string>{
                "[DIAG] EVENT=DebugLog_Max_Event_Queue_Exceeded, EVENTMSG=\"Dropping messages except for log file\"",
                "[DIAG] EVENT=DebugLog_Max_Event_Queue_Threshold_Warning, EVENTMSG=\"Event queue has exceeded 75%\"",
                "[DIAG] EVENT=DebugLog_Max_Event_Queue_Threshold_Enabled, EVENTMSG=\"Event queue has dropped below 50%, "
                "re-enabling all logging.\"",
                "named 4"}),
            eventLog_.Messages());
  EXPECT_EQ("Src", eventLog_.Entries().back().source);
}

TEST_F(DebugLoggerTest, NoQueueNoticesWithoutALimit) {
  SetLogFile(dir_.File("nolimit.txt"));
  settings_.DebugLogLevel = 2;
  RecordOtherSinks();
  for (int i = 0; i < 300; ++i) LogMessageAlways(2, "record %d", i);
  ASSERT_TRUE(StartLogger(settings_));
  StopLogger();
  auto messages = eventLog_.Messages();
  EXPECT_EQ(300u, messages.size());
  for (const auto& m : messages) EXPECT_EQ(std::string::npos, m.find("Max_Event_Queue")) << m;
}

TEST_F(DebugLoggerTest, MidnightReopensTheFileAndAnEarlyFiringRearmsTheTimer) {
  // Worked out before the logging thread runs, which works out local times
  // of its own through the same library calls.
  const time_t afterMidnight = LocalTime(2007, 7, 17, 0, 0, 10);
  const time_t sameDayLater = LocalTime(2007, 7, 17, 23, 0, 0);
  FakeNow() = LocalTime(2007, 7, 16, 23, 59, 55);
  Logger().SetClockForTest(&FakeClock);
  settings_.DebugLogLevel = 3;
  SetLogFile(dir_.File("day.txt"));
  ASSERT_TRUE(StartLogger(settings_));
  EXPECT_EQ(15000, Logger().Midnight().Interval());
  EXPECT_TRUE(Logger().Midnight().IsArmed());

  auto waitFor = [](auto condition) {
    for (int i = 0; i < 500 && !condition(); ++i) SleepMs(10);
    return condition();
  };
  // The timer's firing as the timer thread would deliver it at 00:00:10.
  FakeNow() = afterMidnight;
  Logger().Midnight().OnTimer();
  // The new opening arms the timer for the next midnight.
  ASSERT_TRUE(waitFor([] { return Logger().Midnight().Interval() == 86400000; }));

  // Fired early (the clock went back within the same day): re-armed, no reopen.
  FakeNow() = sameDayLater;
  Logger().Midnight().OnTimer();
  EXPECT_TRUE(waitFor([] { return Logger().Midnight().Interval() == 3610000; }));
  StopLogger();

  std::string text = ReadFile(dir_.File("day.txt"));
  EXPECT_EQ(1u, CountOf(text, "Current Date: 2007/07/16\r\n"));
  EXPECT_EQ(1u, CountOf(text, "Current Date: 2007/07/17\r\n"));
  EXPECT_EQ(2u, CountOf(text, "THREADNAME=\"DebugLogger\""));
}

TEST_F(DebugLoggerTest, ConsoleLevelOutsideZeroToFifteenLeavesTheConsoleAsItIs) {
  for (int32_t level : {-1, 16}) {
    Logger().MutableConfig().ConsoleLogEnabled = false;
    Logger().MutableConfig().ConsoleLogLevel = 3;
    settings_.ConsoleLogLevel = level;
    ASSERT_TRUE(StartLogger(settings_));
    StopLogger();
    EXPECT_FALSE(Logger().Config().ConsoleLogEnabled) << level;
    EXPECT_EQ(3, Logger().Config().ConsoleLogLevel) << level;
  }
  LoggerSettings defaults;
  ASSERT_TRUE(StartLogger(defaults));
  StopLogger();
  EXPECT_TRUE(Logger().Config().ConsoleLogEnabled);
  EXPECT_EQ(0, Logger().Config().ConsoleLogLevel);
  EXPECT_EQ("", Logger().Config().syslogTag);
}

TEST_F(DebugLoggerTest, StartIsRefusedWhileRunningAndTheTagFollowsTheName) {
  ASSERT_TRUE(StartLogger(settings_));
  EXPECT_FALSE(StartLogger(settings_));
  EXPECT_EQ("Quorlen", Logger().Config().syslogTag);
  StopLogger();
}

// A file that lags behind: a millisecond a record until the queue has once
// filled, however slowly the caller runs (under a sanitizer, say), then a
// millisecond every 32 records, still far slower than a caller that only
// queues.
class SlowSink : public LogSink {
 public:
  void Write(const LogRecord&) override {
    if (!filled_) filled_ = Logger().Queue().Count() >= Logger().Queue().Limit();
    if (!filled_ || ++written_ % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  bool filled_ = false;
  uint64_t written_ = 0;
};

TEST_F(DebugLoggerTest, StopReturnsWhileOtherThreadsKeepLogging) {
  SetLogFile(dir_.File("busy.txt"));
  settings_.DebugLogLevel = 2;
  ASSERT_TRUE(StartLogger(settings_));
  std::atomic<bool> done{false};
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!done) {
        LogMessage(2, "busy");
        LogMessageAlways(2, "always");
        ++logged;
      }
    });
  }
  while (logged < 1000) std::this_thread::yield();
  StopLogger();  // returns although the callers never pause
  EXPECT_FALSE(Logger().IsRunning());
  LogMessage(2, "after the stop");
  EXPECT_EQ(std::string::npos, ReadFile(dir_.File("busy.txt")).find("after the stop"));
  done = true;
  for (auto& th : threads) th.join();
  std::string text = ReadFile(dir_.File("busy.txt"));
  EXPECT_NE(std::string::npos, text.find("} busy\r\n"));
  EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << "the last line is whole";
}

TEST_F(DebugLoggerTest, AQueueBehindASlowFileStaysBoundedAndLosesNothing) {
  SetLogFile(dir_.File("slow.txt"));
  settings_.DebugLogLevel = 2;
  Logger().SetSinkFactoryForTest([](DebugLogger::SinkSlot slot, const LoggerConfig&) -> std::unique_ptr<LogSink> {
    if (slot == DebugLogger::kEventLogSink) return std::make_unique<SlowSink>();
    return nullptr;
  });
  ASSERT_TRUE(StartLogger(settings_));
  constexpr int kRecords = 3 * LogQueue::kDefaultLimit;
  int32_t longest = 0;
  // Large records: a full queue of them is more than the ring holds, so
  // the list behind the ring takes its share too.
  std::string filler(600, 'x');
  for (int i = 0; i < kRecords; ++i) {
    LogMessage(2, "#%d %s", i, filler.c_str());
    longest = std::max(longest, Logger().Queue().Count());
  }
  StopLogger();
  // Other threads (the timer thread's notices) may add a record or two.
  EXPECT_GE(longest, LogQueue::kDefaultLimit - 4) << "the sink did not lag: nothing was bounded";
  EXPECT_LE(longest, LogQueue::kDefaultLimit + 4) << "callers wait for room instead of growing the queue";
  EXPECT_EQ(0u, Logger().Queue().RingBytesHeld()) << "every batch's room is given back";
  int next = 0;
  for (const auto& message : FileMessages(dir_.File("slow.txt"))) {
    int i = -1;
    if (sscanf(message.c_str(), "#%d", &i) == 1) {
      ASSERT_EQ(next++, i);
    }
  }
  EXPECT_EQ(kRecords, next) << "no record is dropped";
}

// Head lines that alone pass the size limit.
class LongHead : public LogFileHead {
 public:
  void Write() override {
    for (int i = 0; i < 5; ++i) LogMessageAlways(3, "[ENV] head line %d of a file opened with a small size limit", i);
  }
};

TEST_F(DebugLoggerTest, RollingNeverRollsOnAFilesOwnHeadLines) {
  LongHead head;
  SetLogFileHead(&head);
  SetLogFile(dir_.File("app.txt"));
  settings_.DebugLogAutoRoll = true;
  settings_.DebugLogSize = 200;
  ASSERT_TRUE(StartLogger(settings_));
  for (int i = 0; i < 3; ++i) LogMessage(2, "record %d", i);
  StopLogger();  // before the change this never returned: each new file's head rolled it again
  SetLogFileHead(nullptr);

  const std::vector<std::string> files = FilesStartingWith("app_");
  int records = 0;
  for (const std::string& name : files) {
    size_t here = CountOf(ReadFile(dir_.File(name)), "} record ");
    EXPECT_LE(here, 1u) << name << ": a record past the limit rolls";
    records += static_cast<int>(here);
  }
  EXPECT_EQ(3, records);
  EXPECT_LE(files.size(), 4u) << "one file to start with and at most one roll per record";
}

// A negative level's number is level x 10000 in 32 unsigned bits, as the
// line's "%05lu" shows it where that is a 32-bit number.
// A sink is handed the records at or below its highest level, and those of
// level 5; one that takes every level is handed all.
TEST_F(DebugLoggerTest, SinksAreHandedOnlyTheLevelsTheyTake) {
  class UpToTwo : public ForwardingSink {
   public:
    using ForwardingSink::ForwardingSink;
    int32_t HighestLevel() const override { return 2; }
  };
  Logger().SetSinkFactoryForTest([this](DebugLogger::SinkSlot slot, const LoggerConfig&) -> std::unique_ptr<LogSink> {
    if (slot == DebugLogger::kConsoleSink) return std::make_unique<UpToTwo>(&console_);
    if (slot == DebugLogger::kSyslogSink) return std::make_unique<ForwardingSink>(&syslog_);
    return nullptr;
  });
  SetLogFile(dir_.File("levels.txt"));
  settings_.DebugLogLevel = 2;  // no head lines
  ASSERT_TRUE(StartLogger(settings_));
  for (int32_t level : {-1, 0, 1, 2, 3, 4, 5, 6}) LogMessage(level, "level %d", level);
  StopLogger();
  std::vector<int32_t> consoleLevels, syslogLevels;
  for (const auto& e : console_.Entries()) consoleLevels.push_back(e.level);
  for (const auto& e : syslog_.Entries()) syslogLevels.push_back(e.level);
  EXPECT_EQ((std::vector<int32_t>{-1, 0, 1, 2, 5}), consoleLevels);
  EXPECT_EQ((std::vector<int32_t>{-1, 0, 1, 2, 3, 4, 5, 6}), syslogLevels);
}

TEST_F(DebugLoggerTest, ANegativeLevelShowsItsThirtyTwoBitNumber) {
  SetLogFile(dir_.File("negative.txt"));
  ASSERT_TRUE(StartLogger(settings_));
  LogMessage(-1, "level minus one");
  LogMessage(-7, "level minus seven");
  StopLogger();
  const std::string text = ReadFile(dir_.File("negative.txt"));
  EXPECT_EQ(1u, CountOf(text, "\n[4294957296] (")) << text;
  EXPECT_EQ(1u, CountOf(text, "\n[4294897296] (")) << text;
}

// A call that waits for room in a full queue when StopLogger comes was made
// before the stop: its record is written.
TEST_F(DebugLoggerTest, ACallWaitingForRoomWhenTheStopComesIsWritten) {
  settings_.DebugLogLevel = 2;
  RecordOtherSinks();
  eventLog_.HoldAt("gate");
  // The caller and the stop race; a few rounds give each order a chance.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::string file = dir_.File("full" + std::to_string(round) + ".txt");
    SetLogFile(file);
    eventLog_.atGate.Reset();
    eventLog_.gate.Reset();
    ASSERT_TRUE(StartLogger(settings_));
    LogMessage(2, "gate");
    ASSERT_EQ(1, eventLog_.atGate.Wait(10000));
    // The logging thread is held in a sink: the queue fills up.
    while (Logger().Queue().Count() < Logger().Queue().Limit()) LogMessage(2, "filler");
    std::thread waiting([] { LogMessage(2, "made before the stop"); });
    while (Logger().Queue().Waiters() == 0) std::this_thread::yield();
    Logger().SignalStop();
    eventLog_.gate.Set();
    StopLogger();
    waiting.join();
    EXPECT_EQ(1u, CountOf(ReadFile(file), "} made before the stop\r\n"));
  }
}

// One head line of the environment report's kind.
class EnvHead : public LogFileHead {
 public:
  void Write() override { LogMessageAlways(3, "[ENV] head line"); }
};

// A file opened during the last drain (here by rolls at a small size limit)
// gets its head lines like any other: one [ENV] line per opening.
TEST_F(DebugLoggerTest, FilesOpenedInTheLastDrainGetTheirHeadLines) {
  EnvHead head;
  RollSmallFilesWithHead(&head, "roll.txt");
  RecordOtherSinks();
  eventLog_.HoldAt("gate");
  ASSERT_TRUE(StartLogger(settings_));
  LogMessage(2, "gate");
  ASSERT_EQ(1, eventLog_.atGate.Wait(10000));
  // Queued behind the held gate, so that the last drain writes them all.
  for (int i = 0; i < 12; ++i) LogMessage(2, "record %d of a run that is stopping", i);
  Logger().SignalStop();
  eventLog_.gate.Set();
  StopLogger();
  SetLogFileHead(nullptr);

  size_t openings = 0, envLines = 0, records = 0;
  for (const std::string& name : FilesStartingWith("roll_")) {
    const std::string text = ReadFile(dir_.File(name));
    openings += CountOf(text, "} Current Date: ");
    envLines += CountOf(text, "} [ENV] head line\r\n");
    records += CountOf(text, " of a run that is stopping\r\n");
  }
  EXPECT_EQ(12u, records);
  EXPECT_GE(openings, 3u) << "the last drain rolled";
  EXPECT_EQ(openings, envLines);
}

// A file's head lines stand at its head: in each file a roll opens, the
// [ENV] line comes before every record written there.
TEST_F(DebugLoggerTest, ARolledFilesHeadLinesComeBeforeItsRecords) {
  EnvHead head;
  RollSmallFilesWithHead(&head, "rolls.txt");
  ASSERT_TRUE(StartLogger(settings_));
  for (int i = 0; i < 12; ++i) LogMessage(2, "record %d of a rolling run", i);
  StopLogger();
  SetLogFileHead(nullptr);

  const std::vector<std::string> files = FilesStartingWith("rolls_");
  for (const std::string& name : files) {
    const std::vector<std::string> messages = FileMessages(dir_.File(name));
    const auto env = std::find(messages.begin(), messages.end(), "[ENV] head line");
    ASSERT_NE(messages.end(), env) << name;
    for (auto it = messages.begin(); it != env; ++it) {
      EXPECT_EQ(std::string::npos, it->find("of a rolling run")) << name << ": " << *it;
    }
  }
  EXPECT_GE(files.size(), 3u) << "the records rolled";
}

// A head that is slow to gather, as the environment report is.
class SlowHead : public LogFileHead {
 public:
  void Write() override {
    LogMessageAlways(3, "[ENV] first head line");
    callerLogged = callerDone.Wait(10000) == 1;
    LogMessageAlways(3, "[ENV] last head line");
  }
  Event callerDone{true, false};
  bool callerLogged = false;
};

// StartLogger returns before the head of the first file is written; what
// the caller logs meanwhile follows the head's lines in the file and in the
// other sinks.
TEST_F(DebugLoggerTest, TheCallerGoesOnWhileTheHeadIsWrittenAndItsLinesFollowIt) {
  SlowHead head;
  SetLogFileHead(&head);
  SetLogFile(dir_.File("head.txt"));
  settings_.DebugLogLevel = 3;
  RecordOtherSinks();
  ASSERT_TRUE(StartLogger(settings_));
  LogMessage(2, "caller line");
  head.callerDone.Set();
  StopLogger();
  SetLogFileHead(nullptr);
  EXPECT_TRUE(head.callerLogged) << "StartLogger waited for the head";

  const std::vector<std::string> messages = FileMessages(dir_.File("head.txt"));
  const auto at = [&](const char* text) { return std::find(messages.begin(), messages.end(), text) - messages.begin(); };
  const auto first = at("[ENV] first head line"), last = at("[ENV] last head line"), caller = at("caller line");
  ASSERT_LT(caller, static_cast<ptrdiff_t>(messages.size()));
  EXPECT_LT(first, last);
  EXPECT_LT(last, caller);
  std::vector<std::string> syslogMessages;
  for (const auto& e : syslog_.Entries()) syslogMessages.push_back(e.message);
  const auto inSyslog = [&](const char* text) {
    return std::find(syslogMessages.begin(), syslogMessages.end(), text) - syslogMessages.begin();
  };
  EXPECT_LT(inSyslog("[ENV] last head line"), inSyslog("caller line"));
  EXPECT_LT(inSyslog("caller line"), static_cast<ptrdiff_t>(syslogMessages.size()));
}

}  // namespace
