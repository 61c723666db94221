/*
 * Converts between OLE dates, calendar fields and Unix seconds by way of a whole count of days
 * from 1970-01-01. DaysFromCivil and CivilFromDays are inverses of each other, and the public
 * functions add the shift to the 1899 epoch and the time of day. No state is kept, and calendar
 * fields passed in are not range-checked.
 */
#include "port/ado/ole_date.h"

#include <cmath>

namespace {

constexpr double kMinOleDate = -657434.0;          // 0100-01-01
constexpr double kMaxOleDate = 2958465.99999999;   // 9999-12-31 23:59:59
constexpr int64_t kOleEpochDaysFrom1970 = -25569;  // 1899-12-30

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count with the year before, so a leap day is the last day of its year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The -3 wraps in unsigned arithmetic to m - 3: March 1 gives 0, February 29 gives 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing; for the era's last day, 146096, this gives 145999 /
  // 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

bool VariantTimeToSystemTime(double oleDate, os::SystemTime* out) {
  // Written as a negated range test so that NaN is refused too.
  if (!(oleDate >= kMinOleDate && oleDate <= kMaxOleDate)) return false;
  // Negative dates keep their time of day as a positive fraction.
  double dayPart = std::trunc(oleDate);
  double fraction = std::fabs(oleDate - dayPart);
  int64_t seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
  int64_t days = static_cast<int64_t>(dayPart) + kOleEpochDaysFrom1970;
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which becomes
  // midnight of the next day.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  // That carry can push the last moment of 9999 into year 10000; `out` is still untouched here.
  if (year < 100 || year > 9999) return false;
  out->year = static_cast<uint16_t>(year);
  out->month = static_cast<uint16_t>(month);
  out->day = static_cast<uint16_t>(day);
  // 1970-01-01 was a Thursday.
  out->dayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
  out->hour = static_cast<uint16_t>(seconds / 3600);
  out->minute = static_cast<uint16_t>(seconds / 60 % 60);
  out->second = static_cast<uint16_t>(seconds % 60);
  out->milliseconds = 0;
  return true;
}

double SystemTimeToVariantTime(const os::SystemTime& t) {
  double days = static_cast<double>(DaysFromCivil(t.year, t.month, t.day) - kOleEpochDaysFrom1970);
  double fraction = (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.milliseconds / 1000.0) / 86400.0;
  // Before the epoch the time is subtracted: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
  return days < 0 ? days - fraction : days + fraction;
}

int64_t SystemTimeToUnixSeconds(const os::SystemTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}
