/*
 * Drives Thread through ProbeThread, whose Run records its id, niceness and registered name and
 * then normally waits for an event before it ends. A typical test calls Start, waits for
 * `entered`, checks what was recorded and calls Stop. The probe's flags are plain fields and have
 * to be set before Start. QueueCapture collects the messages that Stop and TryStop log.
 */
#include "thread/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>

#include "log/debug_logger.h"
#include "log/thread_registry.h"
#include "port/clock.h"
#include "port/native_thread.h"

namespace {

// Records what its body saw, and can be told to ignore the stop event.
class ProbeThread : public Thread {
 public:
  using Thread::Thread;

  void Run() override {
    seenId = os::CurrentThreadId();
    seenNice = os::GetThreadNice(seenId);
    uint32_t id = 0;
    std::string name;
    ThreadRegistry& registry = ThreadRegistry::Instance();
    // Walking the registry from inside Run shows that the thread was registered before its body
    // began.
    for (bool more = registry.First(&id, &name); more; more = registry.Next(&id, &name)) {
      if (id == seenId) registeredAs = name;
    }
    // Set only after the fields above are written: the test reads the plain string once this wait
    // succeeds.
    entered.Set();
    if (returnAtOnce) return;
    if (ignoreStop) {
      // The stop event is not looked at here, so Stop and TryStop run into their time-outs until
      // the test sets `release`.
      release.Wait(os::kWaitForever);
    } else {
      stopEvent_.Wait(os::kWaitForever);
    }
    left.Set();
  }

  std::atomic<uint32_t> seenId{0};
  std::atomic<int> seenNice{0};
  std::string registeredAs;  // read after `entered`
  bool returnAtOnce = false;
  bool ignoreStop = false;
  Event entered{true, false};
  Event release{true, false};
  Event left{true, false};
};

// Captures log records while no logging thread runs.
class QueueCapture {
 public:
  QueueCapture() {
    // Drops records left from earlier tests, so that Messages returns only what is queued from
    // here on.
    Logger().TakeQueuedForTest();
    Logger().SetRunningForTest(true);
  }
  ~QueueCapture() {
    Logger().SetRunningForTest(false);
    Logger().TakeQueuedForTest();
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& e : Logger().TakeQueuedForTest()) out.push_back(e->message.Narrow());
    return out;
  }
};

TEST(ThreadTest, RunsOnKernelThreadRegisteredByNameAndStops) {
  ProbeThread t("Worker");
  ASSERT_TRUE(t.Start());
  ASSERT_EQ(1, t.entered.Wait(5000));
  EXPECT_EQ(t.ThreadId(), t.seenId.load());
  EXPECT_NE(os::CurrentThreadId(), t.seenId.load());
  EXPECT_EQ("Worker", t.registeredAs);
  EXPECT_TRUE(t.IsRunning());
  EXPECT_FALSE(t.Start()) << "a second Start must not create a second thread";
  t.Stop();
  // A wait of zero is enough, because Stop returns only after the body has finished.
  EXPECT_EQ(1, t.left.Wait(0));
  EXPECT_FALSE(t.IsRunning());
}

TEST(ThreadTest, UnnamedAndWideNamedThreadsAreRegistered) {
  ProbeThread unnamed;
  ASSERT_TRUE(unnamed.Start());
  ASSERT_EQ(1, unnamed.entered.Wait(5000));
  EXPECT_EQ("Unnamed", unnamed.registeredAs);
  unnamed.Stop();

  ProbeThread wide(u"Wide");
  ASSERT_TRUE(wide.Start());
  ASSERT_EQ(1, wide.entered.Wait(5000));
  EXPECT_EQ("Wide", wide.registeredAs);
  wide.Stop();
}

TEST(ThreadTest, StopOfIdleThreadLogsNothing) {
  QueueCapture capture;
  ProbeThread t("Idle");
  t.Stop();
  t.Stop(10);
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_FALSE(t.IsRunning());
}

TEST(ThreadTest, FinishedThreadIsNotRunningButRefusesStartUntilStopped) {
  ProbeThread t("Short");
  t.returnAtOnce = true;
  ASSERT_TRUE(t.Start());
  ASSERT_EQ(1, t.entered.Wait(5000));
  // `entered` is set before Run returns, so the thread may still be ending; this polls for up to
  // 500 times 10 ms.
  for (int i = 0; i < 500 && t.IsRunning(); ++i) SleepMs(10);
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.Start());
  t.Stop();
  EXPECT_TRUE(t.Start()) << "Start is allowed again after Stop";
  ASSERT_EQ(1, t.entered.Wait(5000));
  t.Stop();
}

TEST(ThreadTest, StopTimeOutReportsHungThreadAndAbandonsIt) {
  ProbeThread t("Hung");
  t.ignoreStop = true;
  ASSERT_TRUE(t.Start());
  ASSERT_EQ(1, t.entered.Wait(5000));
  uint32_t id = t.ThreadId();
  std::vector<std::string> messages;
  {
    QueueCapture capture;
    t.Stop(50);
    messages = capture.Messages();
  }
  ASSERT_EQ(1u, messages.size());
  char prefix[96];
  // The prefix stops before the handle's digits, which the test cannot know.
  snprintf(prefix, sizeof prefix, "Thread::Stop() - hung thread Id=0x%X, Handle=0x", id);
  EXPECT_EQ(0u, messages[0].find(prefix)) << messages[0];
  EXPECT_NE(std::string::npos, messages[0].find(", timeout=50 ms")) << messages[0];
  EXPECT_FALSE(t.IsRunning());

  // The abandoned thread runs on by itself; the object is free for a new start.
  EXPECT_EQ(0, t.left.Wait(0));
  // The abandoned thread still uses this object's events, so it has to leave its body before the
  // object is started again.
  t.release.Set();
  ASSERT_EQ(1, t.left.Wait(5000));
  t.ignoreStop = false;
  // The event is manual-reset and still set from the first run; without this the next wait would
  // succeed before the new thread had started.
  t.entered.Reset();
  ASSERT_TRUE(t.Start());
  ASSERT_EQ(1, t.entered.Wait(5000));
  t.Stop();
}

TEST(ThreadTest, TryStopKeepsAThreadThatDoesNotEnd) {
  ProbeThread t("Stubborn");
  t.ignoreStop = true;
  ASSERT_TRUE(t.Start());
  ASSERT_EQ(1, t.entered.Wait(5000));
  // Starts as true, so the false checked below must have been written by TryStop.
  bool stopped = true;
  {
    QueueCapture capture;
    t.TryStop(20, &stopped);
    auto messages = capture.Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find("Thread::Stop() - Timeout exceeded.  Thread not stopped."));
  }
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(t.IsRunning());
  t.release.Set();
  // The earlier time-out kept the thread attached, so a second call can still wait for it and
  // finish the stop.
  t.TryStop(os::kWaitForever, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(t.IsRunning());
}

TEST(ThreadTest, PriorityTableMapsToNiceValues) {
  struct Case {
    int32_t priority;
    int nice;
  } cases[] = {{-7, 19}, {-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {3, -20}, {9, -20}};
  // A higher priority gives a lower niceness, and values outside -3 to 3 are clamped: -7 gives 19
  // like -3, and 9 gives -20 like 3.
  for (const auto& c : cases) EXPECT_EQ(c.nice, Thread::NiceForPriority(c.priority)) << c.priority;
}

TEST(ThreadTest, StoredPriorityIsInForceBeforeRunStarts) {
  // Lowering priority needs no privilege, so these hold for any user.
  for (int32_t priority : {-7, -2}) {
    ProbeThread t("Low");
    t.SetPriority(priority);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(1, t.entered.Wait(5000));
    // Run reads its niceness as one of its first steps, so the value must have been applied before
    // it.
    EXPECT_EQ(Thread::NiceForPriority(priority), t.seenNice.load()) << priority;
    t.Stop();
  }
}

TEST(ThreadTest, PriorityZeroIsNotAppliedAndSetPriorityActsOnARunningThread) {
  // A creator at niceness 3: a new thread inherits it unless a priority is applied.
  std::thread creator([] {
    // Linux keeps niceness per thread. Changing it on a helper thread leaves the test's main
    // thread alone, which could not lower it again without privilege.
    ASSERT_TRUE(os::SetThreadNice(os::CurrentThreadId(), 3));
    ProbeThread t("Inherits");
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(1, t.entered.Wait(5000));
    // Niceness 0 here would mean that the default priority had been applied; 3 is the inherited
    // value.
    EXPECT_EQ(3, t.seenNice.load());
    // Priority -1 maps to niceness 5, above the current 3, so this change needs no privilege
    // either.
    t.SetPriority(-1);
    EXPECT_EQ(5, os::GetThreadNice(t.ThreadId()));
    t.Stop();
  });
  creator.join();
}

}  // namespace
