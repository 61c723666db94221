#include "port/clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace os {

namespace {

// Milliseconds on `clock`, wrapping at 2^32 as the tick counts do.
uint32_t Milliseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t TickCount() { return Milliseconds(CLOCK_MONOTONIC); }

uint32_t CoarseTickCount() { return Milliseconds(CLOCK_MONOTONIC_COARSE); }

SystemTime ToLocalTime(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  SystemTime st;
  st.year = static_cast<uint16_t>(local.tm_year + 1900);
  st.month = static_cast<uint16_t>(local.tm_mon + 1);
  st.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  st.day = static_cast<uint16_t>(local.tm_mday);
  st.hour = static_cast<uint16_t>(local.tm_hour);
  st.minute = static_cast<uint16_t>(local.tm_min);
  st.second = static_cast<uint16_t>(local.tm_sec);
  return st;
}

bool ToLocalTm(time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

namespace {

SystemTime LocalTimeOn(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // Every log call stamps its record, and localtime_r takes a process-wide
  // lock each time; the calendar fields change only once a second. 1.11
  // times as fast a survey on SQLite (bench/results/2026-12-16-devices.txt,
  // local-time-cache).
  thread_local time_t cachedSecond = -1;
  thread_local SystemTime cached;
  if (ts.tv_sec != cachedSecond) {
    cached = ToLocalTime(ts.tv_sec);
    cachedSecond = ts.tv_sec;
  }
  SystemTime st = cached;
  st.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return st;
}

}  // namespace

SystemTime LocalTime() { return LocalTimeOn(CLOCK_REALTIME); }

SystemTime CoarseLocalTime() { return LocalTimeOn(CLOCK_REALTIME_COARSE); }

uint32_t CurrentThreadId() {
  // gettid() is cheap but still a system call; the id never changes for a thread.
  thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace os
