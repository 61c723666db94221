#include "port/thread_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "port/clock.h"
#include "port/native_thread.h"

namespace {

struct Released {
  void* value;
  uint32_t thread;
};

std::mutex releasedLock;
std::vector<Released> released;

void Record(void* value) {
  std::lock_guard<std::mutex> guard(releasedLock);
  released.push_back({value, os::CurrentThreadId()});
}

os::ThreadSlot& Slot() {
  static os::ThreadSlot* const slot = new os::ThreadSlot(Record);
  return *slot;
}

int notRead = 0;

struct SlotRun {
  void* value;                  // what the thread sets; null: it sets nothing
  void* seenFirst = &notRead;   // what Get returned before the set
  void* seenAfter = &notRead;
};

uint32_t SetAndEnd(void* raw) {
  auto* run = static_cast<SlotRun*>(raw);
  run->seenFirst = Slot().Get();
  if (run->value) {
    EXPECT_TRUE(Slot().Set(run->value));
  }
  run->seenAfter = Slot().Get();
  return 0;
}

// Each thread starts empty, sees only its own value, and has exactly that
// value released, on itself, when it ends; threads that set nothing, and the
// thread still running, have nothing released.
TEST(ThreadSlot, EachEndingThreadHasItsOwnValueReleasedOnItself) {
  ASSERT_TRUE(Slot().IsValid());
  int a = 0, b = 0, c = 0;
  std::vector<SlotRun> runs = {{&a}, {nullptr}, {&b}, {&c}, {nullptr}};
  std::vector<uint32_t> ids(runs.size());
  {
    std::lock_guard<std::mutex> guard(releasedLock);
    released.clear();
  }
  int here = 0;
  ASSERT_TRUE(Slot().Set(&here));
  for (size_t i = 0; i < runs.size(); ++i) {
    int error = 0;
    auto thread = os::NativeThread::CreateSuspended(SetAndEnd, &runs[i], &ids[i], &error);
    ASSERT_NE(thread, nullptr) << error;
    thread->Resume();
    ASSERT_EQ(thread->Wait(os::kWaitForever), 1);
    EXPECT_EQ(runs[i].seenFirst, nullptr) << i;
    EXPECT_EQ(runs[i].seenAfter, runs[i].value) << i;
  }
  EXPECT_EQ(Slot().Get(), &here);

  std::lock_guard<std::mutex> guard(releasedLock);
  ASSERT_EQ(released.size(), 3u);
  const size_t setters[] = {0, 2, 3};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(released[k].value, runs[setters[k]].value) << k;
    EXPECT_EQ(released[k].thread, ids[setters[k]]) << k;
  }
  ASSERT_TRUE(Slot().Set(nullptr));
}

}  // namespace
