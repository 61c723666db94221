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

}  // namespace
