// The requests to stop that the system sends a console program (interrupt,
// terminate, hang-up): once caught they only raise a flag, which the program
// reads at safe points (a row boundary, between servers) and then ends on its
// own terms. A second request of any kind ends the process at once, so a
// program stuck in a database call stays stoppable.
#pragma once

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

}  // namespace os
