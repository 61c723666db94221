#include "port/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The coarse count is the precise one as it stood at the last timer tick:
// never ahead of it, and behind by no more than a tick or two.
TEST(Clock, CoarseTickCountTrailsTheTickCountByLessThanATick) {
  for (int i = 0; i < 2000; ++i) {
    const uint32_t before = os::TickCount();
    const uint32_t coarse = os::CoarseTickCount();
    const uint32_t after = os::TickCount();
    // Unsigned: a coarse count ahead of `after` wraps to a huge lag. The
    // window between the two precise reads covers any pause of this thread.
    ASSERT_LE(after - coarse, (after - before) + 50u) << "coarse " << coarse << ", precise " << before << ".." << after;
  }
}

// The coarse local time is the precise one at the last tick in the same
// way: never ahead of it, behind by no more than a tick or two, and its
// calendar fields the same as those of the moment it stands for.
TEST(Clock, CoarseLocalTimeTrailsTheLocalTimeByLessThanATick) {
  // Milliseconds since midnight, as a day's worth of fields give them.
  auto ms = [](const os::SystemTime& t) {
    return ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.milliseconds;
  };
  for (int i = 0; i < 2000; ++i) {
    const os::SystemTime before = os::LocalTime();
    const os::SystemTime coarse = os::CoarseLocalTime();
    const os::SystemTime after = os::LocalTime();
    if (before.day != after.day || coarse.day != after.day) continue;  // midnight fell in between
    ASSERT_EQ(after.year, coarse.year);
    ASSERT_EQ(after.month, coarse.month);
    ASSERT_EQ(after.dayOfWeek, coarse.dayOfWeek);
    const int64_t lag = ms(after) - ms(coarse);
    ASSERT_GE(lag, 0) << "the coarse time is ahead of the precise one";
    ASSERT_LE(lag, (ms(after) - ms(before)) + 50) << "coarse behind by " << lag << " ms";
  }
}

}  // namespace
