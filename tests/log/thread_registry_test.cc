/*
 * Starts short-lived threads that report their start and end, then compares the registry's table
 * and the log lines those reports queue. A thread copies the table while it is still alive, and
 * the main thread checks the copies after the join. The registry is one instance for the process,
 * so entries of other threads may stand in the table too, and the checks go by the thread's own
 * id. A walk through the table must be run to its end, since registrations wait until then.
 */
#include "log/thread_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log/debug_logger.h"
#include "port/clock.h"
#include "thread/thread_hooks.h"

namespace {

// The registry's table, and the lines the thread hooks installed by the log
// calls queue for it while no logging thread runs.
class ThreadRegistryTest : public ::testing::Test {
 protected:
  // The queue is emptied first, so that lines left from before cannot get into a test's
  // comparison.
  void SetUp() override {
    Logger().TakeQueuedForTest();
    Logger().SetRunningForTest(true);
  }
  void TearDown() override {
    Logger().SetRunningForTest(false);
    Logger().TakeQueuedForTest();
  }
  static std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (auto& e : Logger().TakeQueuedForTest()) out.push_back(std::to_string(e->level) + " " + e->message.Narrow());
    return out;
  }
  static std::vector<std::pair<uint32_t, std::string>> Entries() {
    std::vector<std::pair<uint32_t, std::string>> out;
    uint32_t id = 0;
    std::string name;
    ThreadRegistry& r = ThreadRegistry::Instance();
    for (bool more = r.First(&id, &name); more; more = r.Next(&id, &name)) out.emplace_back(id, name);
    return out;
  }
};

TEST_F(ThreadRegistryTest, AStartReplacesTheNameAndAnEndRemovesTheEntryEachLogged) {
  std::vector<std::pair<uint32_t, std::string>> during, after;
  std::vector<std::string> lines;
  uint32_t id = 0;
  // The id is taken on the thread itself, because the entries and the lines are matched by it
  // later.
  std::thread t([&] {
    id = os::CurrentThreadId();
    ReportThreadStarted("First");
    ReportThreadStarted("Second");
    during = Entries();
    ReportThreadEnded();
    after = Entries();
  });
  t.join();
  lines = Queued();

  // Matches id and name together, so a "First" registered under another id would not count.
  auto count = [&](const std::vector<std::pair<uint32_t, std::string>>& entries, const std::string& name) {
    return std::count(entries.begin(), entries.end(), std::make_pair(id, name));
  };
  EXPECT_EQ(0, count(during, "First"));
  EXPECT_EQ(1, count(during, "Second"));
  EXPECT_EQ(0, count(after, "Second"));

  char hex[16];
  // Capitals without leading zeros: an id of 4660 gives 0x1234.
  snprintf(hex, sizeof hex, "0x%X", id);
  // The whole list is compared: the second start logs no unregistering of "First", and the end
  // carries the name held last.
  std::vector<std::string> expected = {
      std::string("3 [DIAG] EVENT=Register_thread, THREADID=") + hex + ", THREADNAME=\"First\"",
      std::string("3 [DIAG] EVENT=Register_thread, THREADID=") + hex + ", THREADNAME=\"Second\"",
      std::string("3 [DIAG] EVENT=Unregister_thread, THREADID=") + hex + ", THREADNAME=\"Second\"",
  };
  EXPECT_EQ(expected, lines);
}

TEST_F(ThreadRegistryTest, AnEndWithoutAStartLogsNothing) {
  std::thread t([] { ReportThreadEnded(); });
  t.join();
  EXPECT_TRUE(Queued().empty());
}

TEST_F(ThreadRegistryTest, WalkIsInAscendingIdOrderAndHoldsTheLock) {
  auto entries = Entries();
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].first, entries[i].first);

  // While a walk is under way, a registration waits for its end.
  uint32_t id = 0;
  std::string name;
  ThreadRegistry& r = ThreadRegistry::Instance();
  r.RegisterThread("Walker");  // so that the walk has an entry to stop at
  bool more = r.First(&id, &name);
  ASSERT_TRUE(more);
  std::atomic<bool> registered{false};
  std::thread t([&] {
    r.RegisterThread("Waiting");
    registered = true;
    r.UnregisterThread();
  });
  SleepMs(50);
  EXPECT_FALSE(registered.load());
  while (more) more = r.Next(&id, &name);
  // Joining before the walk has ended would hang: the thread waits for the walk, and the walk is
  // finished by this one.
  t.join();
  EXPECT_TRUE(registered.load());
  EXPECT_FALSE(r.Next(&id, &name)) << "a finished walk stays finished";
  r.UnregisterThread();
}

}  // namespace
