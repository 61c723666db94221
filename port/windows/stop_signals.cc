#include "port/stop_signals.h"

#include <windows.h>

#include <atomic>

namespace os {

namespace {

std::atomic<int> gRequest{0};

// The console's control events in the numbering the program reports.
int SignalFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kSignalInterrupt;
    case CTRL_CLOSE_EVENT:
      return kSignalHangUp;
    default:  // log-off, shut-down
      return kSignalTerminate;
  }
}

BOOL WINAPI OnStopRequest(DWORD event) {
  const int signal = SignalFor(event);
  int none = 0;
  if (gRequest.compare_exchange_strong(none, signal)) return TRUE;
  // Asked twice: whatever the program is waiting for, it ends now.
  ::ExitProcess(128 + static_cast<UINT>(signal));
}

}  // namespace

bool CatchStopRequests() { return ::SetConsoleCtrlHandler(OnStopRequest, TRUE) != 0; }

int StopRequest() { return gRequest.load(); }

// Control events arrive on a thread of their own: no thread has to keep
// them away.
void IgnoreStopRequestsOnThisThread() {}

void ClearStopRequest() { gRequest.store(0); }

}  // namespace os
