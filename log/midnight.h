// Local-day arithmetic shared by the logger and its file sink: which day a
// time belongs to, and when the daily file changes. Any thread may call.
#pragma once

#include <cstdint>
#include <ctime>

#include "port/clock.h"

// Seconds since 1970 of local midnight of the day of `t`.
time_t LocalDaySeconds(const os::SystemTime& t);

// Milliseconds from `now` until ten seconds past the next local midnight,
// when the log file of the new day is opened.
int32_t MillisecondsToDayChange(const os::SystemTime& now);
