/*
 * Checks timer scheduling from two sides. Tests on the FakeTickTimerThread fixture drive their own
 * timer thread with a tick count that moves only when the test changes it, so due times, heap
 * positions and the wrap of the count can be checked exactly. The TimerTest cases run on real
 * time, most of them through ScheduleTimer and CancelTimer. Timers run their callbacks on another
 * thread, so results come back through FiringLog or an Event that the test waits on. After
 * changing the fake count a test must schedule something, because that is what makes the thread
 * look at the clock again.
 */
#include "thread/timer_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "log/debug_logger.h"

namespace {

// Collects the order in which timers fire.
class FiringLog {
 public:
  void Add(int id) {
    std::lock_guard<std::mutex> g(mutex_);
    order_.push_back(id);
    // The event is auto-reset, so several firings before a wait leave just one signal. That is why
    // WaitFor compares the size of the list instead of counting signals.
    changed_.Set();
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> g(mutex_);
    return order_;
  }
  // Waits until `count` timers fired (or five seconds passed).
  bool WaitFor(size_t count) {
    // At most 100 rounds of 50 ms make the five seconds. A firing between the size check and the
    // wait is not lost: the event stays set and the wait returns at once.
    for (int i = 0; i < 100; ++i) {
      if (Order().size() >= count) return true;
      changed_.Wait(50);
    }
    return Order().size() >= count;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
  Event changed_{false, false};
};

class LoggingTimer : public Timer {
 public:
  LoggingTimer(FiringLog* log, int id) : log_(log), id_(id) {}
  void OnTimer() override {
    fired.store(os::TickCount());
    log_->Add(id_);
  }
  std::atomic<uint32_t> fired{0};

 private:
  FiringLog* log_;
  int id_;
};

// Atomic because the test writes it while the timer thread reads it. It is shared by the whole
// file, so SetUp puts it back to 1000 for each fixture test.
std::atomic<uint32_t> g_fakeTicks{0};
uint32_t FakeTicks() { return g_fakeTicks.load(); }

// Does nothing; scheduled far ahead, it only wakes the timer thread.
class Poke : public Timer {
 public:
  void OnTimer() override {}
};

// A timer thread on the fake tick count, for heap structure and firing order
// tests: time passes only when the test moves it.
class FakeTickTimerThread : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeTicks = 1000;
    ASSERT_TRUE(thread_.Start());
  }
  void TearDown() override { thread_.Stop(); }

  // Gives the 1-based heap position of each timer, found by scanning the heap, or 0 for a timer
  // that is not in it.
  std::vector<int32_t> Positions(const std::vector<Timer*>& timers) {
    std::vector<int32_t> out;
    for (Timer* t : timers) {
      int32_t p = 0;
      for (int32_t i = 1; i <= thread_.Count(); ++i) {
        if (thread_.At(i) == t) p = i;
      }
      out.push_back(p);
    }
    return out;
  }

  // Moves the fake time on and makes the thread look at its heap again.
  void Advance(uint32_t ms) {
    // The clock must move before the Schedule call: a thread woken first could read the old time
    // and go back to sleep. Poke is armed again on each call, 1000000 ticks ahead, so it stays in
    // the heap behind the timers under test.
    g_fakeTicks += ms;
    poke_.SetInterval(1000000);
    ASSERT_TRUE(thread_.Schedule(&poke_));
  }

  Poke poke_;  // before the thread, which releases it when it goes
  TimerThread thread_{&FakeTicks};
};

// With the clock at 1000 the timers are due at 1300, 1100 and 1200, deliberately not in the order
// they are scheduled. The clock then goes to 1099, one tick short of the first, and on to 1100,
// 1200 and 1300.
TEST_F(FakeTickTimerThread, FiresInDueOrderAndNeverBeforeItIsDue) {
  FiringLog log;
  LoggingTimer a(&log, 300), b(&log, 100), c(&log, 200);
  a.SetInterval(300);
  b.SetInterval(100);
  c.SetInterval(200);
  ASSERT_TRUE(thread_.Schedule(&a));
  ASSERT_TRUE(thread_.Schedule(&b));
  ASSERT_TRUE(thread_.Schedule(&c));
  Advance(99);
  // There is no event for "nothing fired", so a short real pause gives the thread the chance to
  // fire too early.
  SleepMs(20);
  EXPECT_TRUE(log.Order().empty()) << "nothing is due yet";
  const size_t dueAfter[] = {1, 2, 3};
  const uint32_t steps[] = {1, 100, 100};
  for (size_t i = 0; i < 3; ++i) {
    Advance(steps[i]);
    ASSERT_TRUE(log.WaitFor(dueAfter[i]));
    SleepMs(20);
    EXPECT_EQ(dueAfter[i], log.Order().size()) << "only the timers due by now fire";
  }
  EXPECT_EQ((std::vector<int>{100, 200, 300}), log.Order());
  EXPECT_FALSE(a.IsArmed());
}

// Starting at 1000, the first timer moves from 1050 to 1400 and the second from 6000 to 1100,
// while the marker stays at 1200. One timer thus moves back and one moves forward in the heap, and
// the ids must come out as 2, 3, 1.
TEST_F(FakeTickTimerThread, RescheduleMovesTheTimerAndItFiresOnceAtTheNewTime) {
  FiringLog log;
  LoggingTimer later(&log, 1), earlier(&log, 2), marker(&log, 3);
  later.SetInterval(50);
  earlier.SetInterval(5000);
  marker.SetInterval(200);
  ASSERT_TRUE(thread_.Schedule(&later));
  ASSERT_TRUE(thread_.Schedule(&earlier));
  ASSERT_TRUE(thread_.Schedule(&marker));
  later.SetInterval(400);
  ASSERT_TRUE(thread_.Schedule(&later));
  earlier.SetInterval(100);
  ASSERT_TRUE(thread_.Schedule(&earlier));
  Advance(100);
  ASSERT_TRUE(log.WaitFor(1));
  Advance(100);
  ASSERT_TRUE(log.WaitFor(2));
  Advance(199);
  SleepMs(20);
  EXPECT_EQ((std::vector<int>{2, 3}), log.Order()) << "the later one is not due before 400";
  Advance(1);
  ASSERT_TRUE(log.WaitFor(3));
  // Takes the clock to 11400, past the abandoned due time of 6000, so an entry left behind by the
  // re-schedule would fire a second time and show up in the log.
  Advance(10000);
  SleepMs(20);
  EXPECT_EQ((std::vector<int>{2, 3, 1}), log.Order()) << "each fires once";
}

TEST(TimerTest, CancelDisarmsAndIntervalRulesHold) {
  FiringLog log;
  LoggingTimer cancelled(&log, 1), zero(&log, 2), never(&log, 3);
  cancelled.SetInterval(100);
  ASSERT_TRUE(ScheduleTimer(&cancelled));
  EXPECT_TRUE(cancelled.IsArmed());
  CancelTimer(&cancelled);
  EXPECT_FALSE(cancelled.IsArmed());
  CancelTimer(&cancelled);  // not armed: nothing happens
  CancelTimer(&never);

  EXPECT_EQ(-1, never.Interval());
  EXPECT_FALSE(ScheduleTimer(&never)) << "a negative interval is refused";
  EXPECT_FALSE(never.IsArmed());

  zero.SetInterval(0);
  ASSERT_TRUE(ScheduleTimer(&zero));
  ASSERT_TRUE(log.WaitFor(1));
  // Outlasts the 100 ms of the cancelled timer, so a cancel that did not take effect would add a 1
  // to the log.
  SleepMs(250);
  EXPECT_EQ(std::vector<int>{2}, log.Order());
}

// Re-arms itself from its own OnTimer until it has fired `limit` times.
class RepeatingTimer : public Timer {
 public:
  explicit RepeatingTimer(int limit) : limit_(limit) {}
  void OnTimer() override {
    // The count includes the current firing. With a limit of 5, firings 1 to 4 arm the timer again
    // and the fifth sets the event instead.
    if (++count < limit_) ScheduleTimer(this);
    else done.Set();
  }
  std::atomic<int> count{0};
  Event done{true, false};

 private:
  int limit_;
};

TEST(TimerTest, TimerThatReschedulesItselfFiresOncePerInterval) {
  RepeatingTimer t(5);
  t.SetInterval(20);
  // Read before scheduling, so the measured span covers all five intervals: 5 * 20 = 100 ms at
  // least. No upper bound is checked, as a busy machine may delay any firing.
  uint32_t start = os::TickCount();
  ASSERT_TRUE(ScheduleTimer(&t));
  ASSERT_EQ(1, t.done.Wait(5000));
  EXPECT_EQ(5, t.count.load());
  EXPECT_GE(static_cast<int32_t>(os::TickCount() - start), 100);
  EXPECT_FALSE(t.IsArmed());
}

class CountingHandler : public TimerHandler {
 public:
  void OnTimer(Timer& timer) override {
    // Stored before the signal. Set and Wait both take the event mutex, so the test sees the
    // pointer once its wait succeeds, although the field is not atomic.
    last = &timer;
    called.Set();
  }
  Timer* last = nullptr;
  Event called{true, false};
};

TEST(TimerTest, BaseTimerCallsItsHandler) {
  CountingHandler handler;
  Timer t;
  t.SetHandler(&handler);
  t.SetInterval(0);
  ASSERT_TRUE(ScheduleTimer(&t));
  ASSERT_EQ(1, handler.called.Wait(5000));
  EXPECT_EQ(&t, handler.last);
}

TEST(TimerTest, ScheduleNeedsAStartedThread) {
  TimerThread idle;
  Timer t;
  t.SetInterval(10);
  EXPECT_FALSE(idle.Schedule(&t));
  EXPECT_FALSE(t.IsArmed());
}

TEST(TimerTest, StopEndsRunWithTimersArmedAndReleasesThem) {
  // Empties the queue first, so that messages from earlier tests cannot satisfy the searches
  // below.
  Logger().TakeQueuedForTest();
  Logger().SetRunningForTest(true);
  // Allocated on the heap so the test can destroy it while the armed timer still exists and can be
  // asked for its state.
  auto* thread = new TimerThread();
  ASSERT_TRUE(thread->Start());
  Timer armed;
  armed.SetInterval(60000);
  ASSERT_TRUE(thread->Schedule(&armed));
  thread->Stop();
  EXPECT_FALSE(thread->IsRunning());
  Logger().SetRunningForTest(false);
  std::vector<std::string> messages;
  for (auto& e : Logger().TakeQueuedForTest()) messages.push_back(e->message.Narrow());
  EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), "[DEBUG] EVENTMSG=\"TimerThread thread started\""));
  EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), "[DEBUG] EVENTMSG=\"TimerThread thread stopped\""));
  // Stopping ends the thread but leaves its timers armed; it is the destruction below that
  // releases them.
  EXPECT_TRUE(armed.IsArmed());
  delete thread;
  EXPECT_FALSE(armed.IsArmed()) << "destroying the timer thread releases the timers it held";
}

TEST_F(FakeTickTimerThread, HeapGrowsByTheGrowthSequence) {
  std::vector<std::unique_ptr<Timer>> timers;
  std::vector<int32_t> capacities;
  // 526 timers cannot fit into 525 places, so the loop is sure to see the last growth. Each
  // interval is one longer than the one before and the clock stands still, so new timers belong at
  // the end and none comes due. From 100 on, each capacity is twice the last plus 50, 25 and then
  // 12.
  for (int i = 0; i < 526; ++i) {
    timers.push_back(std::make_unique<Timer>());
    timers.back()->SetInterval(100000 + i);
    ASSERT_TRUE(thread_.Schedule(timers.back().get()));
    if (capacities.empty() || capacities.back() != thread_.Capacity()) capacities.push_back(thread_.Capacity());
  }
  EXPECT_EQ((std::vector<int32_t>{100, 250, 525, 1062}), capacities);
  EXPECT_TRUE(thread_.CheckHeap());
  for (auto& t : timers) thread_.Cancel(t.get());
  EXPECT_EQ(0, thread_.Count());
}

TEST_F(FakeTickTimerThread, EqualDueTimesAreNeverSwapped) {
  std::vector<std::unique_ptr<Timer>> timers(7);
  std::vector<Timer*> raw;
  for (auto& t : timers) {
    t = std::make_unique<Timer>();
    t->SetInterval(5000);
    ASSERT_TRUE(thread_.Schedule(t.get()));
    raw.push_back(t.get());
  }
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}), Positions(raw));
  // Removing the root moves the last timer up; of equal children the left is taken.
  thread_.Cancel(raw[0]);
  EXPECT_TRUE(thread_.CheckHeap());
  // The timer from position 7 fills the gap and stays at the root, because its children are
  // equally due, not earlier.
  EXPECT_EQ(raw[6], thread_.At(1));
  EXPECT_EQ(raw[1], thread_.At(2));
  for (Timer* t : raw) thread_.Cancel(t);
}

TEST_F(FakeTickTimerThread, OrderingHoldsAcrossTheTickWrap) {
  FiringLog log;
  // The due times become 0xFFFFFF00 + 0x200 = 0x100 after the wrap, and 0xFFFFFF80. A plain
  // unsigned comparison would put 0x100 first; as a signed difference, 0x100 - 0xFFFFFF80 is
  // +0x180, so it is later.
  g_fakeTicks = 0xFFFFFF00u;
  LoggingTimer afterWrap(&log, 2), beforeWrap(&log, 1);
  afterWrap.SetInterval(0x200);  // due 0x100, past the wrap
  beforeWrap.SetInterval(0x80);  // due 0xFFFFFF80
  ASSERT_TRUE(thread_.Schedule(&afterWrap));
  ASSERT_TRUE(thread_.Schedule(&beforeWrap));
  EXPECT_EQ(&beforeWrap, thread_.At(1));
  EXPECT_TRUE(log.Order().empty());

  // Past both due times, so the order of firing comes from the heap and not from the clock.
  g_fakeTicks = 0x150;
  Timer poke;  // any Schedule wakes the thread to look at the clock again
  poke.SetInterval(100000);
  ASSERT_TRUE(thread_.Schedule(&poke));
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ((std::vector<int>{1, 2}), log.Order());
  // This timer is local and the fixture's thread outlives it, so it is taken out of the heap
  // before it goes.
  thread_.Cancel(&poke);
}

// Random schedule, re-schedule and cancel steps keep the heap valid, and
// taking the root repeatedly yields the timers in due order.
TEST_F(FakeTickTimerThread, RandomScheduleAndCancelKeepTheHeapInvariant) {
  // The fixed seed lets a failing step be reproduced.
  std::mt19937 rng(20070716);
  g_fakeTicks = 0xFFFF0000u;  // the steps cross the wrap of the tick count
  std::vector<std::unique_ptr<Timer>> timers(300);
  for (auto& t : timers) t = std::make_unique<Timer>();
  std::uniform_int_distribution<int> pick(0, static_cast<int>(timers.size()) - 1);
  std::uniform_int_distribution<int> action(0, 9);
  std::uniform_int_distribution<int32_t> interval(0, 1 << 20);
  std::uniform_int_distribution<int32_t> close(0, 3);  // many equal due times
  for (int step = 0; step < 5000; ++step) {
    Timer* t = timers[pick(rng)].get();
    int a = action(rng);
    if (a < 6) {
      // The shortest interval is 2097152 ticks. The clock moves 715 times by 97, or 69355 in all:
      // enough to cross the wrap 65536 ticks ahead, far too little to make a timer due.
      t->SetInterval(a == 0 ? (1 << 21) + close(rng) : (1 << 21) + interval(rng));
      ASSERT_TRUE(thread_.Schedule(t));
    } else {
      thread_.Cancel(t);
    }
    if (step % 7 == 0) g_fakeTicks += 97;  // time passes, never enough to make a timer due
    ASSERT_TRUE(thread_.CheckHeap()) << "step " << step;
    // Timers that say they are armed must match the heap's count, which catches one that is lost,
    // or held twice after a re-schedule.
    int armed = static_cast<int>(std::count_if(timers.begin(), timers.end(), [](auto& x) { return x->IsArmed(); }));
    ASSERT_EQ(armed, thread_.Count());
  }
  std::set<Timer*> seen;
  bool first = true;
  uint32_t previousDue = 0;
  // Ends when At(1) returns null for the empty heap. Due times are compared by signed difference,
  // since they may lie on both sides of the wrap.
  while (Timer* root = thread_.At(1)) {
    EXPECT_TRUE(seen.insert(root).second);
    if (!first) {
      EXPECT_GE(static_cast<int32_t>(root->Due() - previousDue), 0);
    }
    first = false;
    previousDue = root->Due();
    thread_.Cancel(root);
    ASSERT_TRUE(thread_.CheckHeap());
  }
  EXPECT_EQ(0, thread_.Count());
}

}  // namespace

namespace {

// Tells on standard error, at its destruction after the timer thread's
// exit-time clean-up, whether it was still armed.
class ExitWatchTimer : public Timer {
 public:
  // Runs before the Timer base is destroyed, so it prints the state that the timer thread's
  // clean-up left behind.
  ~ExitWatchTimer() override { fprintf(stderr, IsArmed() ? "still armed\n" : "released\n"); }
};

TEST(TimerDeathTest, ExitStopsTheTimerThreadAndReleasesItsTimers) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The statement runs in a child process. Calling exit destroys statics in reverse order of
  // construction, which puts the watch after the timer thread; _exit skips that and returns 3, so
  // a refused schedule fails the test. The ten-minute interval keeps the timer from firing first.
  EXPECT_EXIT(
      {
        static ExitWatchTimer watch;  // built before the timer thread, so destroyed after it
        watch.SetInterval(600000);
        if (!ScheduleTimer(&watch)) _exit(3);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "released");
}

}  // namespace
