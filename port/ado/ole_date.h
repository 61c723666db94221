// OLE automation dates: days since 1899-12-30 with the time of day as the
// fraction (for days before that, the fraction counts forward from the day).
#pragma once

#include <cstdint>

#include "port/clock.h"

// Calendar fields of an OLE date, rounded to the whole second; false outside
// the years 100 to 9999.
bool VariantTimeToSystemTime(double oleDate, os::SystemTime* out);

// The OLE date of calendar fields (the day of the week is not read).
double SystemTimeToVariantTime(const os::SystemTime& time);

// Seconds since 1970-01-01 00:00:00 of calendar fields, without time zone.
int64_t SystemTimeToUnixSeconds(const os::SystemTime& time);
