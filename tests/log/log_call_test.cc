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
  os::SystemTime before = os::LocalTime();
  uint32_t tickBefore = os::CoarseTickCount();
  LogMessage(2, "Number of users running 4.2.2.x: %d [%s]", 42, "srv");
  uint32_t tickAfter = os::CoarseTickCount();
  os::SystemTime after = os::LocalTime();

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

// Written records come back to the pool a batch at a time, and a log call
// reuses the batch given back last: the memory busy log calls cycle through
// stays about one batch in size however large the pool grew.
TEST(LogQueuePool, TheBatchGivenBackLastIsReusedFirst) {
  LogQueue queue;
  queue.SetRunning(true);
  auto giveBack = [&queue](std::unique_ptr<LogEvent> record) {
    LogEvent* raw = record.get();
    queue.Append(record.release());
    queue.Recycle(queue.TakeChain());
    return raw;
  };
  std::unique_ptr<LogEvent> fresh[3] = {queue.NewRecord(), queue.NewRecord(), queue.NewRecord()};
  LogEvent* first = giveBack(std::move(fresh[0]));
  LogEvent* second = giveBack(std::move(fresh[1]));
  auto reused = queue.NewRecord();
  EXPECT_EQ(second, reused.get());
  LogEvent* third = giveBack(std::move(fresh[2]));
  auto next = queue.NewRecord();
  EXPECT_EQ(third, next.get()) << "the newest batch goes before older ones";
  auto last = queue.NewRecord();
  EXPECT_EQ(first, last.get());
  EXPECT_EQ(0u, queue.PooledBytes());
}

}  // namespace

namespace {

// A logging thread that falls behind writes one full queue while callers
// fill the next, so two queues' worth of records are in use at once. Once
// that many exist, callers and the logging thread pass the same records
// round: none is freed and made anew however long the backlog lasts, at the
// default limit or a larger one. Each record carries a text of a typical
// log line's length.
TEST(LogQueuePool, ABacklogReusesItsRecordsInsteadOfMakingNewOnes) {
  for (int32_t limit : {LogQueue::kDefaultLimit, 4 * LogQueue::kDefaultLimit}) {
    LogQueue queue;
    queue.SetRunning(true);
    queue.SetLimit(limit);
    const std::u16string line(100, u'x');
    LogEvent* written = nullptr;
    for (int cycle = 0; cycle < 6; ++cycle) {
      int fresh = 0;
      for (int32_t i = 0; i < limit; ++i) {
        auto record = queue.NewRecord();
        if (record->eventId == 0) ++fresh;  // a pooled record keeps its last id
        record->eventId = 1;
        record->message.Assign(line.c_str());
        queue.Append(record.release());
      }
      queue.Recycle(written);
      written = queue.TakeChain();
      if (cycle >= 2) {
        EXPECT_EQ(0, fresh) << "limit " << limit << ", cycle " << cycle;
      }
      EXPECT_LE(queue.PooledBytes(), queue.PoolRoom());
    }
    queue.Recycle(written);
  }
}

// Threads that log and then end, each taking pooled records for itself and
// ending with most of them unused: what each logged arrives whole, and the
// records it held are given back at its end (a leak check sees any that are
// not). The Windows build once kept them in a thread_local object, whose
// storage can be released there before its destructor runs.
TEST(LogQueuePool, ThreadsThatLogAndEndLoseNothing) {
  LogQueue queue;
  queue.SetRunning(true);
  constexpr uint32_t kThreads = 48;
  constexpr uint32_t kPooled = 400;
  constexpr uint32_t kPerThread = 60;
  for (uint32_t t = 0; t < kThreads; t += 2) {
    // Two pooled batches, one for each of the next two threads.
    for (int batch = 0; batch < 2; ++batch) {
      for (uint32_t i = 0; i < kPooled; ++i) queue.Append(new LogEvent);
      queue.Recycle(queue.TakeChain());
    }
    std::thread pair[2];
    for (uint32_t k = 0; k < 2; ++k) {
      pair[k] = std::thread([&queue, id = t + k] {
        for (uint32_t i = 0; i < kPerThread; ++i) {
          auto record = queue.NewRecord();
          record->eventId = id * 1000 + i;
          queue.Append(record.release());
        }
      });
    }
    for (auto& thread : pair) thread.join();
    int32_t taken = 0;
    LogEvent* chain = queue.TakeChain(&taken);
    ASSERT_EQ(taken, static_cast<int32_t>(2 * kPerThread));
    uint32_t next[2] = {0, 0};
    for (LogEvent* e = chain; e; e = e->next) {
      const uint32_t k = e->eventId / 1000 - t;
      ASSERT_LT(k, 2u) << e->eventId;
      EXPECT_EQ(e->eventId % 1000, next[k]++);
    }
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
    queue.Recycle(chain);
  }
}

// A batch a thread took from the pool counts in the pool's bound while the
// thread holds it: idle threads that each took one cannot keep more than
// the pool's room between them (64 of them once held some 149 MB). Each
// round gives a batch of an eighth of the room back and a new thread takes
// it and goes idle; what the threads hold plus what the pool keeps stays
// within the room.
TEST(LogQueuePool, BatchesHeldByIdleThreadsCountInThePoolsBound) {
  LogQueue queue;
  queue.SetRunning(true);
  const size_t room = queue.PoolRoom();
  const std::u16string text(1000, u'x');
  Event release(true, false);
  std::vector<std::thread> idle;
  size_t heldByThreads = 0;
  for (int round = 0; round < 16; ++round) {
    for (size_t bytes = 0; bytes < room / 8;) {
      auto* record = new LogEvent;
      record->message.Assign(text.c_str());
      bytes += RecordBytes(*record);
      queue.Append(record);
    }
    queue.Recycle(queue.TakeChain());
    EXPECT_LE(heldByThreads + queue.PooledBytes(), room) << "round " << round;
    heldByThreads += queue.PooledBytes();  // the next thread takes the pool's one batch
    Event took(true, false);
    idle.emplace_back([&queue, &took, &release] {
      auto record = queue.NewRecord();
      took.Set();
      release.Wait(os::kWaitForever);
    });
    ASSERT_EQ(1, took.Wait(os::kWaitForever));
    EXPECT_EQ(0u, queue.PooledBytes());
  }
  EXPECT_LE(queue.LentBytes(), room);
  release.Set();
  for (auto& thread : idle) thread.join();
  EXPECT_EQ(0u, queue.LentBytes()) << "threads that end give their batches' count back";
}

}  // namespace
