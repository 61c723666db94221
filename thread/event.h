// Kernel-style events (manual or auto reset), a wait for the first of several
// events, sleeping, and interlocked operations on 32-bit values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/clock.h"

struct EventState;

class Event {
 public:
  // Creates nothing: the handle stays null until Create or OpenNamed.
  Event();
  // Creates an unnamed event.
  Event(bool manualReset, bool initiallySet);
  // Creates (or opens, when it exists) a named event.
  Event(const char* name, bool manualReset, bool initiallySet);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Create(bool manualReset, bool initiallySet);
  bool CreateNamed(const char* name, bool manualReset, bool initiallySet);
  bool OpenNamed(const char* name);
  void Close();

  // Non-zero on success, 0 when there is no event.
  int Set();
  int Reset();
  // 1 when a zero-time-out wait succeeds; polling an auto-reset event consumes it.
  int IsSet();
  // 1 signalled, 0 time-out, -1 failure. os::kWaitForever waits for ever.
  int Wait(uint32_t timeoutMs);

  bool HasHandle() const { return state_ != nullptr; }
  const std::shared_ptr<EventState>& Handle() const { return state_; }

 private:
  std::shared_ptr<EventState> state_;
};

// Waits for any one of `count` events (at most 64). Returns 0 on time-out,
// 1..count for the lowest signalled position + 1, -1 on failure, -2 when an
// alertable wait was ended by a queued completion routine.
int32_t WaitForEvents(int32_t count, Event* const* events, uint32_t timeoutMs, bool alertable);

void SleepMs(uint32_t milliseconds);

int32_t InterlockedIncrement32(volatile int32_t* value);
int32_t InterlockedDecrement32(volatile int32_t* value);
int32_t InterlockedExchange32(volatile int32_t* target, int32_t value);
int32_t InterlockedExchangeAdd32(volatile int32_t* target, int32_t value);
int32_t InterlockedCompareExchange32(volatile int32_t* target, int32_t exchange, int32_t comparand);
