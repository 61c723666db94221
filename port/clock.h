// Time and thread identity as the Windows kernel reports them: local calendar
// time, a millisecond tick count and numeric thread ids.
#pragma once

#include <cstdint>
#include <ctime>

#include "port/win_types.h"

// Milliseconds since an arbitrary start (the system's boot), wrapping at 2^32.
uint32_t GetTickCount32();

// Current local time, with milliseconds.
SystemTime GetLocalSystemTime();

// Local calendar fields of a calendar time (seconds since 1970, UTC).
SystemTime ToLocalSystemTime(time_t t);

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

// The id of the process.
uint32_t CurrentProcessId();
