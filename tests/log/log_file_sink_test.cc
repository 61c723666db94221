#include "log/log_file_sink.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include <thread>

#include "log/debug_logger.h"
#include "log/log_file_head.h"
#include "log/log_message.h"
#include "log/log_event.h"
#include "log/logger_settings.h"
#include "log/thread_registry.h"
#include "log/wide_text.h"
#include "tests/log/log_test_support.h"
#include "thread/timer_thread.h"

namespace {

using logtest::At;
using logtest::CountOf;
using logtest::Exists;
using logtest::FakeClock;
using logtest::FakeNow;
using logtest::Lines;
using logtest::LocalTime;
using logtest::ReadFile;
using logtest::TempDir;
using logtest::WriteFile;

// A file sink over a temporary directory with the clock at 16 July 2007.
class LogFileSinkTest : public ::testing::Test {
 protected:
  // Level 4 lets a new file start with head lines, so tests that compare whole files lower it to
  // 2. Size 0 keeps rolling and wrapping out of the way. The queue is emptied because a record
  // left by an earlier test would upset the test that expects exactly one error report.
  void SetUp() override {
    FakeNow() = LocalTime(2007, 7, 16, 10, 30, 5);
    config_.DebugLogLevel = 4;
    config_.DebugLogSize = 0;
    config_.DebugLogFile = dir_.File("app.txt");
    Logger().TakeQueuedForTest();
  }
  void TearDown() override { Logger().TakeQueuedForTest(); }

  // Reports through the logger, as the logging thread's sinks do.
  std::unique_ptr<LogFileSink> MakeSink(Timer* midnight = nullptr) {
    // Without a timer argument the sink gets a null one and still opens; just the midnight timer
    // test passes a real one.
    auto sink = std::make_unique<LogFileSink>(config_, &FakeClock, nullptr, midnight);
    sink->SetReporter(&Logger());
    return sink;
  }

  // Level 4 is the default here, so a test that sets DebugLogLevel to 2 must pass a lower level,
  // or 5, to see its line. Event id 0 makes the line's number come from the level, and the fixed
  // thread id shows as {0x1A4}.
  void Write(LogFileSink& sink, const std::u16string& text, int32_t level = 4,
             os::SystemTime time = At(2007, 7, 16, 10, 30, 5, 123), uint32_t eventId = 0,
             const char16_t* source = u"") {
    WideText message(text.c_str());
    WideText src(source);
    LogRecord record{time, 0x1A4, level, message, eventId, src};
    sink.Write(record);
    sink.Flush();  // each record a batch of its own, as the logging thread hands them over when idle
  }

  LoggerConfig config_;
  TempDir dir_;
};

// The five-digit number is the level times 10000, or the low 16 bits of an event id when there is
// one: 0x12345 keeps 0x2345, which is 9029 and prints as 09029. Six records give five lines
// because level 3 is above the threshold. The prefix takes 37 characters, so 1023 - 37 = 986 of
// the 2000 x's remain.
TEST_F(LogFileSinkTest, LineFormsNumbersAndCut) {
  config_.DebugLogLevel = 2;  // no head lines
  auto sink = MakeSink();
  sink->Open();
  ASSERT_TRUE(sink->IsOpen());
  Write(*sink, u"Processing server 'SRV1'", 2);
  Write(*sink, u"with id", 1, At(2007, 7, 16, 10, 30, 5, 123), 0x12345);
  Write(*sink, u"named", 2, At(2007, 7, 16, 10, 30, 5, 123), 0, u"Source");
  Write(*sink, u"level 5 passes every threshold", 5);
  Write(*sink, u"level 3 is above the threshold", 3);
  Write(*sink, std::u16string(2000, u'x'), 1);
  sink->Close();
  auto lines = Lines(ReadFile(config_.DebugLogFile));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("[20000] (07/16 10:30:05.123):{0x1A4} Processing server 'SRV1'", lines[0]);
  EXPECT_EQ("[09029] (07/16 10:30:05.123):{0x1A4} with id", lines[1]);
  EXPECT_EQ("[20000] (07/16 10:30:05.123):{0x1A4} {Source} named", lines[2]);
  EXPECT_EQ("[50000] (07/16 10:30:05.123):{0x1A4} level 5 passes every threshold", lines[3]);
  EXPECT_EQ(1023u, lines[4].size()) << "a long line keeps 1023 characters before its CR LF";
  EXPECT_EQ(std::string(1023 - 37, 'x'), lines[4].substr(37));
}

// Each line shows its own record's time, whichever one field changed from
// the line before.
TEST_F(LogFileSinkTest, EachLineCarriesItsRecordsTime) {
  config_.DebugLogLevel = 2;
  auto sink = MakeSink();
  sink->Open();
  const os::SystemTime times[] = {
      At(2007, 7, 16, 10, 30, 5, 123), At(2007, 7, 16, 10, 30, 5, 123), At(2007, 7, 16, 10, 30, 5, 124),
      At(2007, 7, 16, 10, 30, 6, 124), At(2007, 7, 16, 10, 31, 6, 124), At(2007, 7, 16, 11, 31, 6, 124),
      At(2007, 7, 17, 11, 31, 6, 124), At(2007, 8, 17, 11, 31, 6, 124),
  };
  // Daily files are off, so the changes of day and month alter just the text, and all eight lines
  // land in one file.
  for (const os::SystemTime& t : times) Write(*sink, u"x", 1, t);
  sink->Close();
  const char* expected[] = {"07/16 10:30:05.123", "07/16 10:30:05.123", "07/16 10:30:05.124",
                            "07/16 10:30:06.124", "07/16 10:31:06.124", "07/16 11:31:06.124",
                            "07/17 11:31:06.124", "08/17 11:31:06.124"};
  auto lines = Lines(ReadFile(config_.DebugLogFile));
  ASSERT_EQ(std::size(expected), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(std::string("[10000] (") + expected[i] + "):{0x1A4} x", lines[i]) << "line " << i;
  }
}

// A line's prefix is made again whenever its record differs from the line
// before in number, time or thread, and only then copied from it.
TEST_F(LogFileSinkTest, EachLineCarriesItsRecordsNumberAndThread) {
  config_.DebugLogLevel = 2;  // no head lines
  auto sink = MakeSink();
  sink->Open();
  struct Row {
    os::SystemTime time;
    uint32_t threadId;
    int32_t level;
    uint32_t eventId;
    const char* prefix;
  };
  const os::SystemTime t = At(2007, 7, 16, 23, 59, 59, 999);
  // The rows change one thing at a time, then several at once at midnight. 0x10007 at level 2 and
  // 7 at level 1 both print as 00007, so a change of level or id need not change the prefix. The
  // last two rows go from the longest thread id to the shortest, which would show characters left
  // over from a longer prefix.
  const Row rows[] = {
      {t, 0x1A4, 1, 0, "[10000] (07/16 23:59:59.999):{0x1A4} "},
      {t, 0x1A4, 1, 0, "[10000] (07/16 23:59:59.999):{0x1A4} "},
      {t, 0x1A5, 1, 0, "[10000] (07/16 23:59:59.999):{0x1A5} "},
      {t, 0x1A5, 2, 0, "[20000] (07/16 23:59:59.999):{0x1A5} "},
      {t, 0x1A5, 2, 0x10007, "[00007] (07/16 23:59:59.999):{0x1A5} "},
      {t, 0x1A5, 1, 7, "[00007] (07/16 23:59:59.999):{0x1A5} "},
      {At(2007, 7, 17, 0, 0, 0, 0), 0x1A5, 1, 7, "[00007] (07/17 00:00:00.000):{0x1A5} "},
      {At(2007, 7, 17, 0, 0, 0, 1), 0x1A5, 1, 7, "[00007] (07/17 00:00:00.001):{0x1A5} "},
      {At(2007, 7, 17, 0, 0, 0, 1), 0xFFFFFFFF, 1, 7, "[00007] (07/17 00:00:00.001):{0xFFFFFFFF} "},
      {At(2007, 7, 17, 0, 0, 0, 1), 0, 1, 7, "[00007] (07/17 00:00:00.001):{0x0} "},
  };
  WideText message(u"x");
  const WideText noSource;
  for (const Row& row : rows) {
    LogRecord record{row.time, row.threadId, row.level, message, row.eventId, noSource};
    // Written without a Flush in between, unlike the fixture's Write, so that the lines follow one
    // another within a batch.
    sink->Write(record);
  }
  sink->Close();
  auto lines = Lines(ReadFile(config_.DebugLogFile));
  ASSERT_EQ(std::size(rows), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(std::string(rows[i].prefix) + "x", lines[i]) << "line " << i;
}

// The one-byte encoding writes its lines straight into the batch; for ASCII
// they must match the UTF-8 encoding's byte for byte, cut included, at every
// length around the limit (the prefix is 37 characters, the limit 1023).
TEST_F(LogFileSinkTest, SingleByteLinesCutWhereEveryEncodingCuts) {
  config_.DebugLogLevel = 2;
  auto linesOf = [this](int encoding) {
    config_.DebugLogEncoding = encoding;
    config_.DebugLogFile = dir_.File(encoding == 0 ? "bytes.txt" : "utf8.txt");
    auto sink = MakeSink();
    sink->Open();
    // With the 37-character prefix and CR LF, 984 is the longest message that fits: 37 + 984 + 2 =
    // 1023. At 985 only the LF is over, and at 986 the text alone fills the limit. "{Src} " makes
    // the prefix 43 characters, so from 982 up every line with a source is cut.
    for (size_t length : {0u, 1u, 982u, 983u, 984u, 985u, 986u, 2000u}) {
      Write(*sink, std::u16string(length, u'm'), 1);
      Write(*sink, std::u16string(length, u's'), 1, At(2007, 7, 16, 10, 30, 5, 123), 0x10001, u"Src");
    }
    Write(*sink, u"last\t", 2);
    sink->Close();
    std::string text = ReadFile(config_.DebugLogFile);
    // Only the UTF-8 file begins with a header line; without it the two files can be compared
    // directly.
    if (encoding == 1) text.erase(0, text.find("\r\n") + 2);  // the encoding header
    return text;
  };
  const std::string bytes = linesOf(0);
  EXPECT_EQ(linesOf(1), bytes);
  // Eight lengths with two lines each, plus the last line.
  EXPECT_EQ(17u, Lines(bytes).size());
  // A line one unit over the limit loses its CR to the cut, as in UTF-16.
  EXPECT_NE(std::string::npos, bytes.find(std::string(985, 'm') + "\r\r\n")) << "37 + 985 + CR LF is 1023 + 1";
}

// U+00E9 fits in one byte and is kept as E9. U+0101 and U+20AC must become "?" and not their low
// bytes, 01 and AC.
TEST_F(LogFileSinkTest, SingleByteEncodingWritesUnitsAboveFFAsQuestionMarks) {
  config_.DebugLogLevel = 2;
  auto sink = MakeSink();
  sink->Open();
  Write(*sink, u"caf\u00E9 \u0101 \u20AC end", 1);
  sink->Close();
  std::string text = ReadFile(config_.DebugLogFile);
  EXPECT_NE(std::string::npos, text.find("caf\xE9 ? ? end\r\n")) << text;
}

TEST_F(LogFileSinkTest, HeadLinesWithThreadReportInAscendingIdOrder) {
  // Three registered threads besides whatever else runs in this process.
  std::vector<uint32_t> ids(3);
  // registered tells the test that all three ids are stored and all three names are known; done
  // keeps the threads alive until the sink has been opened. Letting them go sooner could take them
  // out of the registry before the report is written.
  Event registered{true, false}, done{true, false};
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  // The names are not in alphabetical order, so a report sorted by name could not pass for one
  // sorted by id.
  const char* names[] = {"Gamma", "Alpha", "Beta"};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      ids[i] = os::CurrentThreadId();
      ThreadRegistry::Instance().RegisterThread(names[i]);
      if (++count == 3) registered.Set();
      done.Wait(os::kWaitForever);
      ThreadRegistry::Instance().UnregisterThread();
    });
  }
  ASSERT_EQ(1, registered.Wait(5000));
  config_.DebugLogLevel = 3;
  auto sink = MakeSink();
  sink->Open();
  sink->Close();
  done.Set();
  for (auto& t : threads) t.join();

  auto lines = Lines(ReadFile(config_.DebugLogFile));
  ASSERT_GE(lines.size(), 4u);
  char tid[16];
  snprintf(tid, sizeof tid, "{0x%X}", os::CurrentThreadId());
  // The clock stands at a whole second, hence .000. The thread id is that of the thread that
  // called Open.
  EXPECT_EQ(std::string("[30000] (07/16 10:30:05.000):") + tid + " Current Date: 2007/07/16", lines[0]);
  std::vector<uint32_t> reported;
  for (size_t i = 1; i < lines.size(); ++i) {
    unsigned id = 0;
    char name[64] = {};
    size_t at = lines[i].find("[DIAG] EVENT=Thread_report, THREADID=0x");
    ASSERT_NE(std::string::npos, at) << lines[i];
    // %63 leaves room for the terminator in name[64]; a longer thread name is cut, not written
    // past the end.
    ASSERT_EQ(2, sscanf(lines[i].c_str() + at, "[DIAG] EVENT=Thread_report, THREADID=0x%X, THREADNAME=\"%63[^\"]\"", &id, name));
    for (int k = 0; k < 3; ++k) {
      if (id == ids[k]) {
        EXPECT_STREQ(names[k], name);
      }
    }
    reported.push_back(id);
  }
  // Other threads of this process may be listed too, so the test asks for ascending order and for
  // its own three ids, not for an exact list.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  for (uint32_t id : ids) EXPECT_NE(reported.end(), std::find(reported.begin(), reported.end(), id));

  // Below level 3 a new file gets no head lines.
  config_.DebugLogLevel = 2;
  config_.DebugLogFile = dir_.File("quiet.txt");
  auto quiet = MakeSink();
  quiet->Open();
  quiet->Close();
  EXPECT_TRUE(Exists(config_.DebugLogFile));
  EXPECT_EQ("", ReadFile(config_.DebugLogFile));
}

// With level 2 there are no head lines, so the old content and the new line are the whole file.
// The second half names two directory levels that do not exist yet, and Open has to make both.
TEST_F(LogFileSinkTest, ExistingFileIsAppendedToAndDirectoriesAreCreated) {
  config_.DebugLogLevel = 2;
  WriteFile(config_.DebugLogFile, "kept\r\n");
  auto sink = MakeSink();
  sink->Open();
  Write(*sink, u"appended", 1);
  sink->Close();
  EXPECT_EQ("kept\r\n[10000] (07/16 10:30:05.123):{0x1A4} appended\r\n", ReadFile(config_.DebugLogFile));

  config_.DebugLogFile = dir_.File("logs/sub/app.txt");
  auto nested = MakeSink();
  nested->Open();
  EXPECT_TRUE(nested->IsOpen());
  nested->Close();
  EXPECT_TRUE(Exists(dir_.File("logs/sub/app.txt")));
}

// The date goes in before the last "." of the whole path, even when that dot belongs to a
// directory, as in the third case, where Open must then create the dated directory. The case
// without an extension holds only while the temporary directory's own path has no dot.
TEST_F(LogFileSinkTest, DailyNamesFromStemAndExtension) {
  struct Case {
    const char* configured;
    const char* opened;
  } cases[] = {
      {"app.txt", "app20070716.txt"},
      {"app", "app20070716"},
      {"my.logs/app", "my20070716.logs/app"},  // the extension runs from the last "."
  };
  config_.DebugLogDailyFile = true;
  config_.DebugLogLevel = 2;
  for (const auto& c : cases) {
    config_.DebugLogFile = dir_.File(c.configured);
    auto sink = MakeSink();
    sink->Open();
    EXPECT_EQ(dir_.File(c.opened), sink->FileName());
    EXPECT_TRUE(Exists(dir_.File(c.opened))) << c.opened;
    sink->Close();
  }
}

TEST_F(LogFileSinkTest, DailyFileSwitchesWithTheRecordsDate) {
  config_.DebugLogDailyFile = true;
  // Each opening writes its head lines: their count is the count of openings.
  config_.DebugLogLevel = 3;
  auto sink = MakeSink();
  sink->Open();
  Write(*sink, u"first day", 1, At(2007, 7, 16, 23, 59, 59, 990));

  // The clock moves along with the record's stamp because a stamp of another day is not enough to
  // change files, as the late record below shows.
  FakeNow() = LocalTime(2007, 7, 17, 0, 0, 1);
  Write(*sink, u"second day", 1, At(2007, 7, 17, 0, 0, 1, 0));
  EXPECT_EQ(dir_.File("app20070717.txt"), sink->FileName());
  // A record stamped before midnight but written after the switch goes to
  // the current day's file without reopening it.
  Write(*sink, u"late record", 1, At(2007, 7, 16, 23, 59, 59, 990));
  sink->Close();

  const std::string first = ReadFile(dir_.File("app20070716.txt"));
  EXPECT_NE(std::string::npos, first.find("first day"));
  EXPECT_EQ(1u, CountOf(first, "Current Date: "));
  std::string second = ReadFile(dir_.File("app20070717.txt"));
  EXPECT_EQ(1u, CountOf(second, "Current Date: "));
  EXPECT_NE(std::string::npos, second.find("second day"));
  EXPECT_NE(std::string::npos, second.find("(07/16 23:59:59.990):{0x1A4} late record"));
}

// With a maximum age of 7 days, files written 8 days before today's midnight go and one written 6
// days before stays. A roll number after the date, as in _003, does not protect a file. Names that
// do not have the stem followed by an eight-character date are left alone, however old they are.
TEST_F(LogFileSinkTest, OldDailyFilesAreDeletedByAge) {
  config_.DebugLogDailyFile = true;
  config_.DebugLogMaxDailyFileAge = 7;
  config_.DebugLogLevel = 2;
  time_t midnight = LocalTime(2007, 7, 16, 0, 0, 0);
  struct Case {
    const char* name;
    time_t written;
    bool kept;
  } cases[] = {
      {"app20070701.txt", midnight - 8 * 86400, false},
      {"app20070702_003.txt", midnight - 8 * 86400, false},
      {"app20070710.txt", midnight - 6 * 86400, true},
      {"other20070701.txt", midnight - 30 * 86400, true},  // another stem
      {"app2007070.txt", midnight - 30 * 86400, true},     // not eight characters
  };
  for (const auto& c : cases) {
    WriteFile(dir_.File(c.name), "old\r\n");
    // The files have just been created, so their write time is set back to the age the case needs.
    timeval times[2] = {{c.written, 0}, {c.written, 0}};
    ASSERT_EQ(0, utimes(dir_.File(c.name).c_str(), times));
  }
  // No record is written: opening and closing a sink is enough to clear out old files.
  auto sink = MakeSink();
  sink->Open();
  sink->Close();
  for (const auto& c : cases) EXPECT_EQ(c.kept, Exists(dir_.File(c.name))) << c.name;
}

// The next number is one above the highest in use, and gaps are not filled: after 007 comes 008
// although 001 to 006 are free. 999 is followed by 1000, but a name with four digits is not
// counted in the search, so 999 stays the highest and 1000 is opened again. With daily files the
// date joins the stem, and numbering starts again at 000.
TEST_F(LogFileSinkTest, RollNumbering) {
  config_.DebugLogAutoRoll = true;
  config_.DebugLogLevel = 2;
  auto open = [&] {
    auto sink = MakeSink();
    sink->Open();
    std::string name = sink->FileName();
    sink->Close();
    // Drops the directory and the slash after it, leaving the bare file name.
    return name.substr(dir_.Path().size() + 1);
  };
  EXPECT_EQ("app_000.txt", open());
  WriteFile(dir_.File("app_007.txt"), "");
  EXPECT_EQ("app_008.txt", open());
  WriteFile(dir_.File("app_999.txt"), "");
  EXPECT_EQ("app_1000.txt", open());
  EXPECT_EQ("app_1000.txt", open()) << "four digits are past the three-character pattern";

  config_.DebugLogDailyFile = true;
  EXPECT_EQ("app20070716_000.txt", open());
}

TEST_F(LogFileSinkTest, RollAtTheSizeLimit) {
  config_.DebugLogAutoRoll = true;
  config_.DebugLogLevel = 2;
  config_.DebugLogSize = 100;
  auto sink = MakeSink();
  sink->Open();
  Write(*sink, u"one two three four five", 1);  // 62 bytes
  Write(*sink, u"crosses the limit", 1);        // ends past 100: the next record rolls
  // 62 + 56 = 118 bytes passes the limit of 100, and the sink has already moved to the next file
  // when Write returns, before a third record comes.
  EXPECT_EQ(dir_.File("app_001.txt"), sink->FileName());
  Write(*sink, u"in the next file", 1);
  sink->Close();
  std::string first = ReadFile(dir_.File("app_000.txt"));
  EXPECT_NE(std::string::npos, first.find("crosses the limit\r\n====== END OF LOG ======\r\n"));
  EXPECT_NE(std::string::npos, ReadFile(dir_.File("app_001.txt")).find("in the next file"));
}

TEST_F(LogFileSinkTest, WrapAtTheSizeLimitAndResumeAtTheEndMarker) {
  config_.DebugLogLevel = 2;
  config_.DebugLogSize = 1000;
  auto sink = MakeSink();
  sink->Open();
  int i = 0;
  size_t size = 0;
  // Each line takes 37 + 8 + 2 = 47 bytes, so 21 lines make 987 and the 22nd ends the loop at
  // 1034. The size can be read from the disk after each record because the fixture's Write
  // flushes.
  while ((size = ReadFile(config_.DebugLogFile).size()) <= 1000) {
    char text[32];
    snprintf(text, sizeof text, "line %03d", i++);
    std::u16string wide(text, text + strlen(text));
    Write(*sink, wide, 1);
  }
  std::string beforeWrap = ReadFile(config_.DebugLogFile);
  EXPECT_EQ("\r\n", beforeWrap.substr(beforeWrap.size() - 2)) << "the crossing line is written whole";
  Write(*sink, u"wrapped", 1);
  sink->Close();

  std::string text = ReadFile(config_.DebugLogFile);
  const std::string wrappedLine = "[10000] (07/16 10:30:05.123):{0x1A4} wrapped\r\n====== END OF LOG ======\r\n";
  // The new line and the marker take 46 + 26 = 72 bytes, written over the first old line and part
  // of the second. The file is not truncated, which is why its size stays the same.
  EXPECT_EQ(0u, text.find(wrappedLine)) << "the next line starts at offset 0, the marker follows it";
  EXPECT_EQ(beforeWrap.size(), text.size()) << "older lines stay behind the write position";

  // The next start resumes at the marker line.
  auto again = MakeSink();
  // The resumed line must start at byte 46, on top of the old marker, and a new marker must follow
  // it. Appending at the end of the file would put it behind the older lines.
  again->Open();
  Write(*again, u"resumed", 1);
  again->Close();
  text = ReadFile(config_.DebugLogFile);
  EXPECT_EQ(0u, text.find("[10000] (07/16 10:30:05.123):{0x1A4} wrapped\r\n"
                          "[10000] (07/16 10:30:05.123):{0x1A4} resumed\r\n"
                          "====== END OF LOG ======\r\n"));
}

// The search reads lines of up to 511 characters, the line feed included: a
// line that does not end within them ends the search, and the file is
// written at its end as if it had no marker.
TEST_F(LogFileSinkTest, MarkerSearchStopsAtALongLineAndUnmarkedFilesAppend) {
  config_.DebugLogLevel = 2;
  config_.DebugLogSize = 100000;
  const std::string line = "[10000] (07/16 10:30:05.123):{0x1A4} here\r\n====== END OF LOG ======\r\n";
  // With CR LF, 509 characters make a line of 511, the longest that can be read; 510 makes 512 and
  // ends the search before the marker is reached.
  for (size_t before : {509u, 510u, 700u}) {
    SCOPED_TRACE(before);
    const std::string old = std::string(before, 'y') + "\r\n====== END OF LOG ======\r\ntail\r\n";
    WriteFile(config_.DebugLogFile, old);
    auto sink = MakeSink();
    sink->Open();
    Write(*sink, u"here", 1);
    sink->Close();
    const std::string text = ReadFile(config_.DebugLogFile);
    if (before == 509) {
      // Writing begins at the marker. The new line and its marker take 43 + 26 = 69 bytes and
      // cover the 32 bytes of old marker and tail, so nothing old is left behind them.
      EXPECT_EQ(std::string(509, 'y') + "\r\n" + line, text) << "a line of 511 characters is read whole";
    } else {
      EXPECT_EQ(old + line, text);
    }
  }

  config_.DebugLogFile = dir_.File("plain.txt");
  WriteFile(config_.DebugLogFile, "no marker here\r\n");
  auto plain = MakeSink();
  plain->Open();
  Write(*plain, u"appended", 1);
  plain->Close();
  EXPECT_EQ(0u, ReadFile(config_.DebugLogFile).find("no marker here\r\n[10000]"));
}

// The euro sign takes three bytes in UTF-8, and the surrogate pair for U+1F600 must be joined into
// one four-byte sequence, not written as two halves.
TEST_F(LogFileSinkTest, EncodingHeadersAndLines) {
  config_.DebugLogLevel = 2;
  config_.DebugLogEncoding = 1;
  config_.DebugLogFile = dir_.File("utf8.txt");
  auto utf8 = MakeSink();
  utf8->Open();
  Write(*utf8, u"\u20AC \U0001F600", 1);
  utf8->Close();
  EXPECT_EQ("\xEF\xBB\xBFUTF-8 encoded\r\n[10000] (07/16 10:30:05.123):{0x1A4} \xE2\x82\xAC \xF0\x9F\x98\x80\r\n",
            ReadFile(config_.DebugLogFile));

  config_.DebugLogEncoding = 2;
  config_.DebugLogFile = dir_.File("utf16.txt");
  auto utf16 = MakeSink();
  utf16->Open();
  Write(*utf16, u"\u20AC", 1);
  utf16->Close();
  std::u16string expected = u"\uFEFFUTF-16BE encoded\r\n[10000] (07/16 10:30:05.123):{0x1A4} \u20AC\r\n";
  std::string bytes;
  // Each UTF-16 unit is expected low byte first, so the mark U+FEFF becomes the bytes FF FE.
  for (char16_t c : expected) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(bytes, ReadFile(config_.DebugLogFile));
}

TEST_F(LogFileSinkTest, ReadEncodingHeaderKinds) {
  // The kinds 0, 1 and 2 are the values of DebugLogEncoding. -1 means an empty file, which has no
  // encoding yet, and -2 a byte order mark that is not followed by a known header. The UTF-16 case
  // gives its length, 20, because its zero bytes would otherwise end the string, and its literal
  // is split so that "\0" and "1" are not read as one octal escape.
  struct Case {
    std::string bytes;
    int kind;
  } cases[] = {
      {"", -1},
      {"plain text\r\n", 0},
      {"\xEF\xBB\xBFUTF-8 encoded\r\n", 1},
      {std::string("\xFF\xFEU\0T\0F\0-\0" "1\0" "6\0B\0E\0 \0", 20), 2},
      {"\xEF\xBB\xBFLatin-1\r\n", -2},
      {"\xEF\xBB\xBF", -2},
  };
  for (const auto& c : cases) {
    std::string path = dir_.File("header.txt");
    WriteFile(path, c.bytes);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.kind, LogFileSink::ReadEncodingHeader(f)) << c.bytes;
    // The position must be back at the start, whatever was read to recognise the header.
    EXPECT_EQ(0, ftell(f));
    fclose(f);
  }
}

// Mixing encodings in one file would make it unreadable, so the sink takes a numbered name,
// although DebugLogAutoRoll is off, and leaves the old file as it was.
TEST_F(LogFileSinkTest, FileOfAnotherEncodingIsReplacedByANumberedFile) {
  config_.DebugLogLevel = 2;
  config_.DebugLogEncoding = 1;
  WriteFile(config_.DebugLogFile, "single-byte lines\r\n");
  auto sink = MakeSink();
  sink->Open();
  EXPECT_EQ(dir_.File("app_000.txt"), sink->FileName());
  sink->Close();
  EXPECT_EQ("single-byte lines\r\n", ReadFile(config_.DebugLogFile));
  EXPECT_EQ("\xEF\xBB\xBFUTF-8 encoded\r\n", ReadFile(dir_.File("app_000.txt")));
}

TEST_F(LogFileSinkTest, OpenFailureIsReportedAndTheSinkStaysClosed) {
  config_.DebugLogFile = dir_.Path();  // a directory cannot be opened for writing
  auto sink = MakeSink();
  sink->Open();
  EXPECT_FALSE(sink->IsOpen());
  Write(*sink, u"lost", 1);
  // A closed sink answers -1 instead of a position. Neither lost line adds a report of its own:
  // the queue below holds just the one from Open.
  EXPECT_EQ(-1, sink->WriteLine(At(2007, 7, 16, 0, 0, 0, 0), 1, 1, u"x", 0, u""));
  auto queued = Logger().TakeQueuedForTest();
  ASSERT_EQ(1u, queued.size());
  EXPECT_EQ(0, queued[0]->level);
  char expected[512];
  snprintf(expected, sizeof expected, "[DIAG] EVENT=Error_opening_debuglog, ERROR=%d, EVENTMSG=\"Error opening %s\"",
           EISDIR, dir_.Path().c_str());
  EXPECT_STREQ(expected, queued[0]->message.Narrow());
}

// A head of one line, and a writer that puts each head line in the file
// at once, as the logger does.
class OneLineHead : public LogFileHead {
 public:
  void Write() override { LogMessageAlways(3, "[ENV] head line"); }
};

class StraightToFile : public LogFileHeadWriter {
 public:
  LogFileSink* sink = nullptr;
  void WriteHeadLine(const LogEvent& event) override {
    sink->WriteLine(event.localTime, event.threadId, event.level, event.message, event.eventId, event.source);
  }
};

// A held head waits for WriteHeldHead; an open that fails keeps nothing
// held, so the next opening writes its head at once.
TEST_F(LogFileSinkTest, AHeldHeadIsWrittenOnRequestAndOnlyForOneOpen) {
  config_.DebugLogLevel = 3;
  OneLineHead head;
  StraightToFile writer;
  auto make = [&] {
    auto sink = std::make_unique<LogFileSink>(config_, &FakeClock, &head);
    sink->SetReporter(&Logger());
    sink->SetHeadWriter(&writer);
    writer.sink = sink.get();
    return sink;
  };
  auto sink = make();
  sink->HoldHead();
  sink->Open();
  sink->Flush();
  EXPECT_EQ(0u, CountOf(ReadFile(config_.DebugLogFile), "} [ENV] head line\r\n"));
  sink->WriteHeldHead();
  sink->WriteHeldHead();  // once only
  sink->Close();
  EXPECT_EQ(1u, CountOf(ReadFile(config_.DebugLogFile), "} [ENV] head line\r\n"));
  EXPECT_TRUE(Logger().TakeQueuedForTest().empty()) << "the head's lines went to the writer, not the queue";

  const std::string file = config_.DebugLogFile;
  config_.DebugLogFile = dir_.Path();  // cannot be opened
  auto failing = make();
  failing->HoldHead();
  failing->Open();
  failing->WriteHeldHead();
  EXPECT_FALSE(failing->IsOpen());
  Logger().TakeQueuedForTest();
  config_.DebugLogFile = file;
  ASSERT_TRUE(failing->Reopen());
  failing->Close();
  EXPECT_EQ(2u, CountOf(ReadFile(file), "} [ENV] head line\r\n"));
}

// /dev/full can be opened, but writes to it fail for lack of space. WriteLine only adds to the
// batch, so the failure shows at Flush.
TEST_F(LogFileSinkTest, AFailedBatchIsDroppedAndMarked) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  config_.DebugLogFile = "/dev/full";
  config_.DebugLogLevel = 2;
  auto sink = MakeSink();
  sink->Open();
  ASSERT_TRUE(sink->IsOpen());
  EXPECT_FALSE(sink->WriteFailed());
  int64_t first = sink->WriteLine(At(2007, 7, 16, 0, 0, 0, 0), 1, 1, u"does not fit", 0, u"");
  sink->Flush();
  EXPECT_TRUE(sink->WriteFailed());
  int64_t second = sink->WriteLine(At(2007, 7, 16, 0, 0, 0, 0), 1, 1, u"nor this", 0, u"");
  // WriteLine returns the position at which its line ends. The messages have 12 and 8 characters,
  // so the second ends four bytes earlier only if both lines start at the same place. Had the
  // failed batch kept its place, the second would end further on.
  EXPECT_EQ(first - 4, second) << "a failed batch gives its place to the next line (four bytes shorter)";
  sink->Close();
}

// Lines reach the disk when the batch is flushed, all of them with one
// write; every per-record rule still falls between the same records.
TEST_F(LogFileSinkTest, LinesGoOutPerBatch) {
  config_.DebugLogLevel = 2;
  auto sink = MakeSink();
  sink->Open();
  WideText a(u"first");
  WideText b(u"second");
  WideText none;
  os::SystemTime t = At(2007, 7, 16, 10, 30, 5, 123);
  sink->Write(LogRecord{t, 0x1A4, 1, a, 0, none});
  sink->Write(LogRecord{t, 0x1A4, 1, b, 0, none});
  EXPECT_EQ("", ReadFile(config_.DebugLogFile)) << "nothing is written before the batch ends";
  sink->Flush();
  EXPECT_EQ("[10000] (07/16 10:30:05.123):{0x1A4} first\r\n[10000] (07/16 10:30:05.123):{0x1A4} second\r\n",
            ReadFile(config_.DebugLogFile));
  EXPECT_FALSE(sink->WriteFailed());
  sink->Close();
}

// The test calls no Flush between the records, so the point where the file wraps must not depend
// on how the caller groups them.
TEST_F(LogFileSinkTest, WrapFallsBetweenTheSameRecordsWithinOneBatch) {
  config_.DebugLogLevel = 2;
  config_.DebugLogSize = 100;
  auto sink = MakeSink();
  sink->Open();
  WideText none;
  os::SystemTime t = At(2007, 7, 16, 10, 30, 5, 123);
  // Each line is 48 bytes: the third crosses 100 and the fourth starts at 0.
  for (const char16_t* text : {u"line one", u"line two", u"line 333", u"line 444"}) {
    WideText message(text);
    sink->Write(LogRecord{t, 0x1A4, 1, message, 0, none});
  }
  sink->Close();
  std::string text = ReadFile(config_.DebugLogFile);
  EXPECT_EQ(0u, text.find("[10000] (07/16 10:30:05.123):{0x1A4} line 444\r\n====== END OF LOG ======\r\n"));
  EXPECT_NE(std::string::npos, text.find("line 333\r\n")) << "the crossing line is written whole";
}

// Records stamped before midnight and drained after it: they go to the
// current day's file, and the file is not reopened for each of them.
TEST_F(LogFileSinkTest, LateRecordsOfThePreviousDayDoNotReopen) {
  // Each opening writes its head lines: their count is the count of openings.
  config_.DebugLogLevel = 3;
  config_.DebugLogDailyFile = true;
  FakeNow() = LocalTime(2007, 7, 17, 0, 0, 11);
  auto sink = MakeSink();
  sink->Open();
  for (int i = 0; i < 3; ++i) Write(*sink, u"stamped yesterday", 1, At(2007, 7, 16, 23, 59, 59, 990));

  // A record of a new day while the clock is there too does change file, once.
  FakeNow() = LocalTime(2007, 7, 18, 0, 0, 1);
  Write(*sink, u"next day", 1, At(2007, 7, 18, 0, 0, 1, 0));
  Write(*sink, u"next day again", 1, At(2007, 7, 18, 0, 0, 1, 5));
  sink->Close();
  const std::string yesterday = ReadFile(dir_.File("app20070717.txt"));
  EXPECT_EQ(3u, CountOf(yesterday, "stamped yesterday"));
  EXPECT_EQ(1u, CountOf(yesterday, "Current Date: "));
  // The stamps of the late records must not bring a file for their own day into being.
  EXPECT_FALSE(Exists(dir_.File("app20070716.txt")));
  const std::string next = ReadFile(dir_.File("app20070718.txt"));
  EXPECT_NE(std::string::npos, next.find("next day again"));
  EXPECT_EQ(1u, CountOf(next, "Current Date: "));
}

// From 23:59:55 it is 5 seconds to midnight, and 10 more make 15000 ms. A failed open leaves its
// timer untouched, not armed and with the interval of -1 it was made with.
TEST_F(LogFileSinkTest, OpenArmsTheMidnightTimerForTenSecondsPastMidnight) {
  FakeNow() = LocalTime(2007, 7, 16, 23, 59, 55);
  config_.DebugLogLevel = 2;
  Timer midnight;
  auto sink = MakeSink(&midnight);
  sink->Open();
  EXPECT_EQ(15000, midnight.Interval());
  EXPECT_TRUE(midnight.IsArmed());
  sink->Close();
  // Cancelled before the local timer goes out of scope, so that it cannot fire for an object that
  // is gone.
  CancelTimer(&midnight);

  config_.DebugLogFile = dir_.Path();  // no timer after a failed open
  Timer unused;
  auto failed = MakeSink(&unused);
  failed->Open();
  EXPECT_FALSE(unused.IsArmed());
  EXPECT_EQ(-1, unused.Interval());
}

}  // namespace

namespace {

// The file handed over is the one written: a link put in its place by name
// receives nothing. Later opens go by name and refuse a link; every open or
// write that fails marks the sink as failed.
TEST_F(LogFileSinkTest, HandedFileIsWrittenAndLinksAreNeverFollowed) {
  config_.DebugLogLevel = 2;
  int error = 0;
  const std::string reserved = config_.DebugLogFile;
  os::FilePtr file(os::CreateNewFile(reserved, 0644, &error));
  ASSERT_TRUE(file) << error;
  // Between the reservation and the logger's start the name is swapped
  // for a link to a file the log must not reach.
  const std::string target = dir_.File("target.txt");
  WriteFile(target, "untouched");
  // The open file follows the rename, so what the sink writes through it must turn up in
  // moved.txt, while the old name now leads to target.txt.
  ASSERT_EQ(0, std::rename(reserved.c_str(), dir_.File("moved.txt").c_str()));
  ASSERT_EQ(0, symlink(target.c_str(), reserved.c_str()));

  auto sink = MakeSink();
  // Ownership of the open file passes to the sink. This has to come before Open, which would
  // otherwise go by the name and meet the link.
  sink->Adopt(std::move(file));
  sink->Open();
  ASSERT_TRUE(sink->IsOpen());
  Write(*sink, u"first line", 2);
  EXPECT_FALSE(sink->Failed());
  // Midnight: reopened by name, which is now the link.
  EXPECT_FALSE(sink->Reopen());
  EXPECT_TRUE(sink->Failed());
  sink->Close();
  EXPECT_EQ("untouched", ReadFile(target));
  auto lines = Lines(ReadFile(dir_.File("moved.txt")));
  // One line in the moved file and an unchanged target show that the write went through the handed
  // file and that the refused reopen wrote nothing to either.
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("[20000] (07/16 10:30:05.123):{0x1A4} first line", lines[0]);
}

}  // namespace
