/*
 * Exercises CriticalSection, Event, WaitForEvents, the interlocked functions and SleepMs, with
 * real threads where one has to block or wake another. Event::Wait returns 1 when signalled, 0 on
 * time-out and -1 without a handle. WaitForEvents returns a position counted from 1, which leaves
 * 0 for a time-out and -1 for bad arguments. Helper threads are joined before the locks and events
 * they refer to go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "port/clock.h"
#include "thread/critical_section.h"
#include "thread/event.h"

namespace {

TEST(CriticalSection, IsReentrantAndTracksOwnerAndDepth) {
  CriticalSection cs;
  cs.Lock();
  cs.Lock();
  cs.Unlock();
  EXPECT_EQ(os::CurrentThreadId(), cs.Owner());
  EXPECT_EQ(1u, cs.Depth());

  // Still held: another thread has to wait for the second Unlock.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    cs.Lock();
    entered = true;
    cs.Unlock();
  });
  // Gives the other thread time to reach its Lock and, were the section free, to set `entered`.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  // This has to come before the join: the other thread cannot end until the section is free.
  cs.Unlock();
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(0u, cs.Owner());
  EXPECT_EQ(0u, cs.Depth());
}

TEST(CriticalSection, KeepsThreadsOutOfEachOther) {
  CriticalSection cs;
  int64_t counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CriticalSectionGuard guard(cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 20000 rounds; an increment lost to overlapping threads would leave less.
  EXPECT_EQ(80000, counter);
}

TEST(CriticalSection, LockAndUnlockAfterDestructionDoNothing) {
  // A global lock may be taken by clean-up code that runs after its destructor.
  std::aligned_storage_t<sizeof(CriticalSection), alignof(CriticalSection)> storage;
  // Built in raw storage, so the destructor can be called by hand without running again at the end
  // of the scope, and the memory stays in place for the later calls.
  auto* cs = new (&storage) CriticalSection;
  cs->~CriticalSection();
  EXPECT_FALSE(cs->IsValid());
  cs->Lock();
  cs->Unlock();
  EXPECT_EQ(0u, cs->Owner());
  EXPECT_EQ(0u, cs->Depth());
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(true, false);
  EXPECT_EQ(0, e.Wait(0));
  EXPECT_EQ(0, e.IsSet());
  EXPECT_NE(0, e.Set());
  EXPECT_EQ(1, e.Wait(0));
  EXPECT_EQ(1, e.Wait(0));
  EXPECT_EQ(1, e.IsSet());
  EXPECT_NE(0, e.Reset());
  EXPECT_EQ(0, e.Wait(0));
}

TEST(Event, AutoResetIsConsumedByOneSuccessfulWait) {
  Event e(false, true);
  // Asking an auto-reset event whether it is set consumes the signal, so the second call finds it
  // clear.
  EXPECT_EQ(1, e.IsSet());
  EXPECT_EQ(0, e.IsSet());
  e.Set();
  EXPECT_EQ(1, e.Wait(10));
  EXPECT_EQ(0, e.Wait(10));
}

TEST(Event, WaitWakesWhenAnotherThreadSets) {
  Event e(false, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Set();
  });
  // The order of Set and Wait does not matter: a signal set first stays until a wait takes it.
  EXPECT_EQ(1, e.Wait(os::kWaitForever));
  setter.join();
}

TEST(Event, WithoutAHandleOperationsFail) {
  Event e;
  EXPECT_FALSE(e.HasHandle());
  EXPECT_EQ(0, e.Set());
  EXPECT_EQ(0, e.Reset());
  EXPECT_EQ(-1, e.Wait(0));
  EXPECT_EQ(0, e.IsSet());
  // An object without a handle can be given one later, and Close takes it back to the failing
  // state.
  e.Create(true, true);
  EXPECT_EQ(1, e.Wait(0));
  e.Close();
  EXPECT_EQ(-1, e.Wait(0));
}

TEST(Event, NamedEventsShareTheirState) {
  Event a("quorlen-test-event", true, false);
  Event b;
  ASSERT_TRUE(b.OpenNamed("quorlen-test-event"));
  // Set through one object and seen through the other, so both refer to the same event.
  a.Set();
  EXPECT_EQ(1, b.Wait(0));
  Event missing;
  EXPECT_FALSE(missing.OpenNamed("quorlen-no-such-event"));
  EXPECT_FALSE(missing.OpenNamed(nullptr));
  EXPECT_FALSE(missing.CreateNamed(nullptr, true, false));
}

TEST(WaitForEvents, ReportsTheLowestSignalledPosition) {
  Event first(true, false), second(true, false), third(false, false);
  Event* events[] = {&first, &second, &third};
  EXPECT_EQ(0, WaitForEvents(3, events, 10, false));
  second.Set();
  EXPECT_EQ(2, WaitForEvents(3, events, 10, false));
  third.Set();
  first.Set();
  // All three are set and the lowest position wins. Only the reported event may be consumed: the
  // auto-reset third keeps its signal, which the call after the two resets reports as 3.
  EXPECT_EQ(1, WaitForEvents(3, events, 0, false));
  first.Reset();
  second.Reset();
  EXPECT_EQ(3, WaitForEvents(3, events, 0, false));
  EXPECT_EQ(0, WaitForEvents(3, events, 0, false)) << "the auto-reset event was consumed";
}

TEST(WaitForEvents, WakesOnASetFromAnotherThread) {
  Event stop(true, false), work(false, false);
  Event* events[] = {&stop, &work};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    work.Set();
  });
  EXPECT_EQ(2, WaitForEvents(2, events, os::kWaitForever, true));
  setter.join();
}

TEST(WaitForEvents, FailsOnBadArguments) {
  Event ok(true, true), none;
  Event* withNone[] = {&ok, &none};
  // One event without a handle fails the whole call, although the first is already signalled.
  EXPECT_EQ(-1, WaitForEvents(2, withNone, 0, false));
  EXPECT_EQ(-1, WaitForEvents(0, withNone, 0, false));
}

TEST(Interlocked, ReturnTheDocumentedValues) {
  volatile int32_t v = 5;
  // Increment and decrement return the new value, the exchanges the old one. In the
  // compare-exchange the second argument is the new value and the third the one to match.
  EXPECT_EQ(6, InterlockedIncrement32(&v));
  EXPECT_EQ(5, InterlockedDecrement32(&v));
  EXPECT_EQ(5, InterlockedExchange32(&v, 9));
  EXPECT_EQ(9, InterlockedExchangeAdd32(&v, 3));
  EXPECT_EQ(12, v);
  EXPECT_EQ(12, InterlockedCompareExchange32(&v, 1, 7));  // no match: unchanged
  EXPECT_EQ(12, v);
  EXPECT_EQ(12, InterlockedCompareExchange32(&v, 1, 12));
  EXPECT_EQ(1, v);
}

TEST(SleepMs, SleepsAtLeastThatLong) {
  auto start = std::chrono::steady_clock::now();
  SleepMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
