#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "log/debug_logger.h"
#include "log/log_message.h"
#include "port/clock.h"

namespace {

// Records are queued, not written: nothing drains the queue here.
class LogCall : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger().Queue().TakeAll();
    Logger().Queue().SetRunning(true);
  }
  void TearDown() override {
    Logger().Queue().SetRunning(false);
    Logger().Queue().TakeAll();
  }

  std::vector<std::unique_ptr<LogEvent>> Taken() { return Logger().Queue().TakeAll(); }

  // The one queued record's message.
  std::string OnlyMessage() {
    auto all = Taken();
    EXPECT_EQ(1u, all.size());
    return all.empty() ? "<none>" : all[0]->message.Narrow();
  }
};

auto Fields(const os::SystemTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
}

TEST_F(LogCall, FormatsAndStampsTheRecord) {
  os::SystemTime before = os::CoarseLocalTime();
  uint32_t tickBefore = os::CoarseTickCount();
  LogMessage(2, "Number of users running 4.2.2.x: %d [%s]", 42, "srv");
  uint32_t tickAfter = os::CoarseTickCount();
  os::SystemTime after = os::CoarseLocalTime();

  auto all = Taken();
  ASSERT_EQ(1u, all.size());
  const LogEvent& e = *all[0];
  EXPECT_STREQ("Number of users running 4.2.2.x: 42 [srv]", e.message.Narrow());
  EXPECT_EQ(2, e.level);
  EXPECT_EQ(0u, e.eventId);
  EXPECT_TRUE(e.source.Empty());
  EXPECT_EQ(os::CurrentThreadId(), e.threadId);
  EXPECT_LE(e.tickCount - tickBefore, tickAfter - tickBefore) << "tick count outside the call";
  EXPECT_LE(Fields(before), Fields(e.localTime));
  EXPECT_LE(Fields(e.localTime), Fields(after));
  EXPECT_EQ(nullptr, e.next);
  EXPECT_EQ(0, Logger().Queue().Count());
}

TEST_F(LogCall, SourceAndEventIdForms) {
  LogMessage("Survey", 3, "a");
  LogMessage(4, 0x12345u, "b %d", 1);
  LogMessage("Sync", 1, 7u, "c");
  LogMessageW(u"Wide", 4, 9u, u"%s and %hs", u"wide", "narrow");
  auto all = Taken();
  ASSERT_EQ(4u, all.size());
  EXPECT_EQ(u"Survey", all[0]->source.Str());
  EXPECT_EQ(0u, all[0]->eventId);
  EXPECT_EQ(0x12345u, all[1]->eventId);
  EXPECT_TRUE(all[1]->source.Empty());
  EXPECT_EQ(u"b 1", all[1]->message.Str());
  EXPECT_EQ(u"Sync", all[2]->source.Str());
  EXPECT_EQ(7u, all[2]->eventId);
  EXPECT_EQ(1, all[2]->level);
  EXPECT_EQ(u"Wide", all[3]->source.Str());
  EXPECT_EQ(u"wide and narrow", all[3]->message.Str());
}

TEST_F(LogCall, TrimsTrailingWhiteSpaceOnly) {
  LogMessage(2, "Processing complete\n");
  EXPECT_EQ("Processing complete", OnlyMessage());
  LogMessage(2, "  indented \t\r\n\v\f ");
  EXPECT_EQ("  indented", OnlyMessage());
  LogMessage(2, " \n \r\n ");
  EXPECT_EQ("", OnlyMessage());
  LogMessage(2, "printable, %s \t", "kept narrow");
  EXPECT_EQ("printable, kept narrow", OnlyMessage());
  LogMessage(2, " %s", " ");
  EXPECT_EQ("", OnlyMessage());
  LogMessageW(2, u"wide\r\n");
  EXPECT_EQ("wide", OnlyMessage());
}

// Every ASCII byte, whichever way the message is printed (by hand for %s,
// by vsnprintf for %c): printable ones and tabs stay, every other is escaped.
TEST_F(LogCall, EachAsciiByteIsKeptOrEscaped) {
  for (int b = 1; b < 0x80; ++b) {
    std::string expected;
    if ((b >= 0x20 && b < 0x7F) || b == '\t') {
      expected = std::string(1, static_cast<char>(b));
    } else if (b == '\r') {
      expected = "\\r";
    } else if (b == '\n') {
      expected = "\\n";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      expected = escape;
    }
    const char text[] = {static_cast<char>(b), '\0'};
    LogMessage(4, "<%s>", text);
    EXPECT_EQ("<" + expected + ">", OnlyMessage()) << "byte " << b;
    LogMessage(4, "<%c>", b);
    EXPECT_EQ("<" + expected + ">", OnlyMessage()) << "byte " << b << " through vsnprintf";
  }
  // A line that is printable but for its last byte.
  LogMessage(4, "%s%s", std::string(200, 'p').c_str(), "\x1b");
  EXPECT_EQ(std::string(200, 'p') + "\\x1B", OnlyMessage());
}

// The record is printed later, on the logging thread: what it shows is what
// the arguments held at the call, whatever becomes of them afterwards.
TEST_F(LogCall, ArgumentsAreTakenAtTheCall) {
  std::string name = "first";
  int count = 1;
  LogMessage(4, "user [%s] has %d of %lu", name.c_str(), count, 9ul);
  name.assign("second, longer than the first");
  count = 2;
  LogMessage(4, "user [%s] has %d of %lu", name.c_str(), count, 9ul);
  name.assign(name.size(), '#');
  auto all = Taken();
  ASSERT_EQ(2u, all.size());
  EXPECT_STREQ("user [first] has 1 of 9", all[0]->message.Narrow());
  EXPECT_STREQ("user [second, longer than the first] has 2 of 9", all[1]->message.Narrow());
}

TEST_F(LogCall, LongMessagesAreCutTo1023Characters) {
  std::string longText(2000, 'x');
  longText[1022] = 'L';
  LogMessage(4, "%s", longText.c_str());
  std::string m = OnlyMessage();
  EXPECT_EQ(1023u, m.size());
  EXPECT_EQ('L', m.back());

  std::u16string wide(2000, u'y');
  LogMessageW(4, u"%s", wide.c_str());
  EXPECT_EQ(1023u, OnlyMessage().size());
}

TEST_F(LogCall, DroppedWhileNotRunningExceptTheAlwaysForm) {
  Logger().Queue().SetRunning(false);
  LogMessage(1, "lost");
  LogMessage("src", 1, 5u, "lost");
  LogMessageW(1, u"lost");
  EXPECT_EQ(0, Logger().Queue().Count());
  LogMessageAlways(3, "[ENV] kept %d\n", 1);
  auto all = Taken();
  ASSERT_EQ(1u, all.size());
  EXPECT_STREQ("[ENV] kept 1", all[0]->message.Narrow());
  EXPECT_EQ(3, all[0]->level);
}

TEST_F(LogCall, RecordsOfEveryThreadKeepTheirOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  std::vector<uint32_t> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      ids[t] = os::CurrentThreadId();
      for (int i = 0; i < kPerThread; ++i) LogMessage(4, "%d %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(kThreads * kPerThread, Logger().Queue().Count());

  auto all = Taken();
  ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), all.size());
  std::vector<int> next(kThreads, 0);
  for (const auto& e : all) {
    int t = -1, i = -1;
    ASSERT_EQ(2, sscanf(e->message.Narrow(), "%d %d", &t, &i));
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(next[t], i) << "thread " << t << " out of order";
    EXPECT_EQ(ids[t], e->threadId);
    next[t] = i + 1;
  }
  EXPECT_EQ(0, Logger().Queue().Count());
}

}  // namespace

namespace {

// A record as the tests make them: every field set from `n`, so that a
// record read back can be checked field by field against the one appended.
LogEvent MakeRecord(uint32_t n, const std::u16string& message, const char16_t* source = nullptr) {
  LogEvent e;
  e.tickCount = 1000 + n;
  e.eventId = n;
  e.threadId = 77 + n;
  e.level = static_cast<int32_t>(n % 7) - 1;
  e.localTime.year = 2027;
  e.localTime.month = 1 + n % 12;
  e.localTime.day = 1 + n % 28;
  e.localTime.milliseconds = static_cast<uint16_t>(n % 1000);
  e.fileHead = n % 3 == 0;
  e.sinkNotice = n % 5 == 0;
  if (source) e.source.Assign(source);
  // Printable ASCII is held narrow, the rest as UTF-16: both forms travel.
  bool ascii = true;
  for (char16_t c : message) ascii = ascii && c >= 0x20 && c < 0x7F;
  if (ascii) {
    e.message.Format("%s", std::string(message.begin(), message.end()).c_str());
  } else {
    e.message.Assign(message.c_str());
  }
  return e;
}

void ExpectSame(const LogEvent& want, const LogEvent& got, const std::string& where) {
  EXPECT_EQ(want.tickCount, got.tickCount) << where;
  EXPECT_EQ(want.eventId, got.eventId) << where;
  EXPECT_EQ(want.threadId, got.threadId) << where;
  EXPECT_EQ(want.level, got.level) << where;
  EXPECT_EQ(want.localTime.month, got.localTime.month) << where;
  EXPECT_EQ(want.localTime.day, got.localTime.day) << where;
  EXPECT_EQ(want.localTime.milliseconds, got.localTime.milliseconds) << where;
  EXPECT_EQ(want.fileHead, got.fileHead) << where;
  EXPECT_EQ(want.sinkNotice, got.sinkNotice) << where;
  EXPECT_EQ(want.source.Str(), got.source.Str()) << where;
  EXPECT_EQ(want.message.Str(), got.message.Str()) << where;
  EXPECT_STREQ(want.message.Narrow(), got.message.Narrow()) << where;
  EXPECT_EQ(want.message.PrintableNarrow() != nullptr, got.message.PrintableNarrow() != nullptr) << where;
}

// The texts the queue must carry whole: narrow and wide, empty, the longest
// a print makes, and one with a source.
struct Shape {
  std::u16string message;
  const char16_t* source;
};
const Shape kShapes[] = {
    {u"User jdoe: patch 4.2.2.7 delivered", nullptr},
    {u"", nullptr},
    {u"Gr\u00FC\u00DFe \u20AC \U0001F600", nullptr},
    {std::u16string(1023, u'x'), nullptr},
    {u"with a source", u"Quorlen Service"},
    {std::u16string(300, u'\u00E9'), u"src"},
};

// Records of every shape, appended over and over while the queue is drained
// a batch at a time, wrap round the ring many times; each comes back whole
// and in order, and the ring's room is all given back at the end.
TEST(LogQueueRing, RecordsComeBackWholeAndInOrderRoundTheRing) {
  LogQueue queue;
  queue.SetRunning(true);
  const uint32_t total = 3 * static_cast<uint32_t>(LogQueue::kRingBytes / 200);
  std::vector<LogEvent> sent;
  LogEvent into;
  uint32_t read = 0;
  for (uint32_t n = 0; n < total; ++n) {
    const Shape& shape = kShapes[n % (sizeof kShapes / sizeof kShapes[0])];
    sent.push_back(MakeRecord(n, shape.message, shape.source));
    queue.Append(sent.back());
    if (n % 997 == 996 || n + 1 == total) {
      int32_t taken = 0;
      LogQueue::Batch batch = queue.TakeBatch(&taken);
      EXPECT_EQ(0, queue.Count());
      int32_t inBatch = 0;
      while (queue.NextRecord(batch, &into)) {
        ASSERT_LT(read, sent.size());
        ExpectSame(sent[read], into, "record " + std::to_string(read));
        ++read;
        ++inBatch;
      }
      EXPECT_EQ(taken, inBatch);
      queue.Release(batch);
    }
  }
  EXPECT_EQ(total, read);
  EXPECT_EQ(0u, queue.RingBytesHeld());
}

// While a batch is taken its records keep their room: callers that go on
// appending, far more than the ring holds, go past it into the list behind
// the ring and never write over it, and everything still comes out in the
// order it went in.
TEST(LogQueueRing, ATakenBatchIsNeverWrittenOverAndABacklogKeepsItsOrder) {
  LogQueue queue;
  queue.SetRunning(true);
  queue.SetLimit(1 << 20);  // no caller waits here: nothing drains the queue
  const std::u16string line(120, u'a');
  std::vector<LogEvent> sent;
  uint32_t n = 0;
  for (; n < 1000; ++n) {
    sent.push_back(MakeRecord(n, line));
    queue.Append(sent.back());
  }
  LogQueue::Batch first = queue.TakeBatch();
  // Three rings' worth behind the taken batch, large records among them.
  for (; n < 1000 + 3 * LogQueue::kRingBytes / 160; ++n) {
    sent.push_back(MakeRecord(n, n % 1000 == 0 ? std::u16string(LogQueue::kRingBytes / 4, u'L') : line));
    queue.Append(sent.back());
  }
  uint32_t read = 0;
  LogEvent into;
  while (queue.NextRecord(first, &into)) {
    ExpectSame(sent[read], into, "first batch, record " + std::to_string(read));
    ++read;
  }
  EXPECT_EQ(1000u, read);
  queue.Release(first);
  // New records after the backlog: the ring takes them again, behind it.
  for (uint32_t more = 0; more < 10; ++more, ++n) {
    sent.push_back(MakeRecord(n, u"after the backlog"));
    queue.Append(sent.back());
  }
  for (auto& e : queue.TakeAll()) {
    ASSERT_LT(read, sent.size());
    ExpectSame(sent[read], *e, "record " + std::to_string(read));
    ++read;
  }
  EXPECT_EQ(sent.size(), read);
  EXPECT_EQ(0, queue.Count());
  EXPECT_EQ(0u, queue.RingBytesHeld());
}

// Threads that log and then end, many of them, each with a record of its
// own to print into: what each logged arrives whole and in its order, and
// the records they printed into go with them (a leak check sees any that do
// not). The Windows build once kept such records in a thread_local object,
// whose storage can be released there before its destructor runs.
TEST(LogQueueRing, ThreadsThatLogAndEndLoseNothing) {
  Logger().Queue().TakeAll();
  Logger().Queue().SetRunning(true);
  constexpr uint32_t kThreads = 48;
  constexpr uint32_t kPerThread = 60;
  for (uint32_t t = 0; t < kThreads; t += 2) {
    std::thread pair[2];
    for (uint32_t k = 0; k < 2; ++k) {
      pair[k] = std::thread([id = t + k] {
        for (uint32_t i = 0; i < kPerThread; ++i) LogMessage(4, id * 1000 + i, "thread %u line %u", id, i);
      });
    }
    for (auto& thread : pair) thread.join();
    uint32_t next[2] = {0, 0};
    int32_t taken = 0;
    for (auto& e : Logger().Queue().TakeAll()) {
      ++taken;
      const uint32_t k = e->eventId / 1000 - t;
      ASSERT_LT(k, 2u) << e->eventId;
      EXPECT_EQ(e->eventId % 1000, next[k]);
      EXPECT_EQ("thread " + std::to_string(t + k) + " line " + std::to_string(next[k]), e->message.Narrow());
      ++next[k];
    }
    EXPECT_EQ(taken, static_cast<int32_t>(2 * kPerThread));
  }
  Logger().Queue().SetRunning(false);
}

}  // namespace
