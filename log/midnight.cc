/*
 * Turns a broken-down local time into its day's midnight and into the wait for the next day's
 * file.
 */
#include "log/midnight.h"

// With tm_isdst at -1, mktime works out itself whether summer time applies.
time_t LocalDaySeconds(const os::SystemTime& t) {
  tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_isdst = -1;
  return mktime(&local);
}

// 86410 is a day plus ten seconds: at 23:59:50, 86410 - 86390 gives 20000 ms.
int32_t MillisecondsToDayChange(const os::SystemTime& now) {
  const int32_t secondsToday = now.hour * 3600 + now.minute * 60 + now.second;
  return (86410 - secondsToday) * 1000;
}
