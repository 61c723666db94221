/*
 * Checks the conversion between OLE dates, which count days from 30 December 1899, and calendar
 * fields and Unix seconds, along with its rounding and limits.
 */
#include <gtest/gtest.h>

#include "port/ado/ole_date.h"

namespace os::ado {

TEST(OleDate, ConvertsBothWaysAroundTheEpochs) {
  struct Case {
    double ole;
    uint16_t year, month, day, hour, minute, second, dayOfWeek;
    int64_t unixSeconds;
  } cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6, -2209161600},
      {25569.0, 1970, 1, 1, 0, 0, 0, 4, 0},
      {25568.5, 1969, 12, 31, 12, 0, 0, 3, -43200},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5, -2209161600 - 86400 + 6 * 3600},
      {39279.5732638889, 2007, 7, 16, 13, 45, 30, 1, 1184593530},
      {2958465.0, 9999, 12, 31, 0, 0, 0, 5, 253402214400},
  };
  for (const Case& c : cases) {
    os::SystemTime t;
    ASSERT_TRUE(OleDateToSystemTime(c.ole, &t)) << c.ole;
    EXPECT_EQ(t.year, c.year) << c.ole;
    EXPECT_EQ(t.month, c.month) << c.ole;
    EXPECT_EQ(t.day, c.day) << c.ole;
    EXPECT_EQ(t.hour, c.hour) << c.ole;
    EXPECT_EQ(t.minute, c.minute) << c.ole;
    EXPECT_EQ(t.second, c.second) << c.ole;
    EXPECT_EQ(t.dayOfWeek, c.dayOfWeek) << c.ole;
    EXPECT_EQ(SystemTimeToUnixSeconds(t), c.unixSeconds) << c.ole;
    // The tolerance of 1e-5 days is about 0.86 seconds, less than the one-second step of the
    // fields.
    EXPECT_NEAR(SystemTimeToOleDate(t), c.ole, 1e-5) << c.ole;
  }
}

TEST(OleDate, RoundsToTheSecondAndRefusesYearsOutsideTheRange) {
  os::SystemTime t;
  ASSERT_TRUE(OleDateToSystemTime(25569.0 + 86399.9 / 86400.0, &t));  // 23:59:59.9 rounds up
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 0);
  // One day past 31 December 9999.
  EXPECT_FALSE(OleDateToSystemTime(2958466.0, &t));
  EXPECT_FALSE(OleDateToSystemTime(-657435.0, &t));
}

}  // namespace os::ado
