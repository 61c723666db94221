// The requests to stop that the system sends a console program (interrupt,
// terminate, hang-up): once caught they only raise a flag, which the program
// reads at safe points (a row boundary, between servers) and then ends on its
// own terms. A second request of any kind ends the process at once, so a
// program stuck in a database call stays stoppable; while the second one is
// deferred (DeferSecondStopRequest), it only wakes WaitForStopRequests, and a
// third ends the process.
#pragma once

#include <cstdint>

namespace os {

// Signal numbers as the exit code and the log report them.
constexpr int kSignalHangUp = 1;
constexpr int kSignalInterrupt = 2;
constexpr int kSignalTerminate = 15;

// Catches the three requests from now on. Call once, on the main thread,
// before any other thread starts; false when they could not be caught.
bool CatchStopRequests();
// The number of the first request caught, or 0. Any thread may call.
int StopRequest();
// Keeps the requests away from the calling thread, so that they reach the
// main thread and interrupt its waits there. Worker threads call it first.
void IgnoreStopRequestsOnThisThread();
// Forgets a caught request (tests).
void ClearStopRequest();

// How many requests came in since they were caught (or cleared). Any thread.
int StopRequestCount();
// Waits until at least `count` requests came in or `timeoutMs` milliseconds
// (kWaitForever in port/clock.h: no limit) passed; returns the count then.
// One thread at a time; that thread must keep the requests away from itself
// (IgnoreStopRequestsOnThisThread). Any thread.
int WaitForStopRequests(int count, uint32_t timeoutMs);
// While set, a second request no longer ends the process at once but wakes
// WaitForStopRequests, whose caller ends what the program waits for (a
// database statement). Any thread.
void DeferSecondStopRequest(bool deferred);

// A console or pipe on standard output that went away no longer ends the
// process: its writes fail instead, and the caller sees it. Call once, on
// the main thread, before any other thread starts.
void IgnoreBrokenPipe();

}  // namespace os
