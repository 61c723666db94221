// Lets a request to stop end a statement the database holds on to: once the
// first request has waited `graceMs` milliseconds, every open statement of
// the process is cancelled (a second request cancels at once); the call
// that ran it then fails on its own thread. Started once, from the main
// thread; false when it could not be (requests then act as before).
#pragma once

#include <cstdint>

bool CancelStatementsOnStopRequest(uint32_t graceMs);
