// Time and identity as the kernel reports them: local calendar time, a
// millisecond tick count, numeric thread and process ids, and the wait
// time-out that means no time-out. Any thread may call.
#pragma once

#include <cstdint>
#include <ctime>

namespace os {

// Calendar time as eight 16-bit fields.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1 to 12
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// A wait time-out in milliseconds of all bits set waits for ever.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Milliseconds since an arbitrary start (the system's boot), wrapping at 2^32.
uint32_t TickCount();
// The same count at the resolution of the system's timer tick (a few
// milliseconds, as the Windows tick count always is), for stamps taken on
// every log call: far cheaper than TickCount where reading the precise clock
// is dear (virtual machines).
uint32_t CoarseTickCount();

// Current local time, with milliseconds.
SystemTime LocalTime();
// The same at the resolution of the system's timer tick, as the Windows
// local time always is: for the stamp of every log call, where reading the
// precise clock is dear (virtual machines).
SystemTime CoarseLocalTime();

// Local calendar fields of a calendar time (seconds since 1970, UTC).
SystemTime ToLocalTime(time_t t);
// The same as the C library's broken-down time, for formatting with strftime;
// false when the time cannot be converted.
bool ToLocalTm(time_t t, std::tm* out);

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

// The id of the process.
uint32_t CurrentProcessId();

}  // namespace os
