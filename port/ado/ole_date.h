// OLE automation dates: days since 1899-12-30 with the time of day as the
// fraction (for days before that, the fraction counts forward from the day).
#pragma once

#include <cstdint>

#include "port/clock.h"

namespace os::ado {

// Calendar fields of an OLE date, rounded to the whole second; false outside
// the years 100 to 9999.
bool OleDateToSystemTime(double oleDate, SystemTime* out);

// The OLE date of calendar fields (the day of the week is not read).
double SystemTimeToOleDate(const SystemTime& time);

// Seconds since 1970-01-01 00:00:00 of calendar fields, without time zone.
int64_t SystemTimeToUnixSeconds(const SystemTime& time);

}  // namespace os::ado
