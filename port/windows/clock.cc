#include "port/clock.h"

#include <windows.h>

namespace os {

namespace {

SystemTime FromSystemTime(const SYSTEMTIME& st) {
  SystemTime out;
  out.year = st.wYear;
  out.month = st.wMonth;
  out.dayOfWeek = st.wDayOfWeek;
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
  out.milliseconds = st.wMilliseconds;
  return out;
}

}  // namespace

// Milliseconds in 32 bits, wrapping after about 49.7 days. Unsigned subtraction survives one wrap:
// from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
uint32_t TickCount() { return ::GetTickCount(); }

uint32_t CoarseTickCount() { return ::GetTickCount(); }

SystemTime LocalTime() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return FromSystemTime(st);
}

SystemTime CoarseLocalTime() { return LocalTime(); }

SystemTime ToLocalTime(time_t t) {
  // 100-ns intervals since 1601, as FILETIME counts them.
  const int64_t ticks = (static_cast<int64_t>(t) + 11644473600LL) * 10000000LL;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  utc.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  SYSTEMTIME utcFields;
  SYSTEMTIME local;
  // A time that Windows cannot convert yields an all-zero SystemTime; its month of 0 tells it from
  // a real date.
  if (!::FileTimeToSystemTime(&utc, &utcFields) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utcFields, &local)) {
    return SystemTime();
  }
  SystemTime out = FromSystemTime(local);
  out.milliseconds = 0;
  return out;
}

bool ToLocalTm(time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace os
