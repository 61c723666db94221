#include "port/stop_signals.h"

#include <windows.h>

#include <atomic>

#include "port/clock.h"

namespace os {

namespace {

std::atomic<int> gRequest{0};
std::atomic<int> gCount{0};
std::atomic<bool> gDeferSecond{false};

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

// Windows ends the process once the handler of a close, log-off or
// shut-down returns, and by force when it has not returned within about 5
// seconds; the wait stays inside that time.
constexpr DWORD kEndingGraceMs = 4500;

bool EndsTheProcess(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// A program started in session 0 (a scheduled task run whether or not
// anyone is logged on, a service) hears every user's log-off; none of them
// is its own. Decided without the window station's flags, which would load
// the window manager's library and with it lose the log-off event itself.
bool Interactive() {
  DWORD session = 0;
  return !::ProcessIdToSessionId(::GetCurrentProcessId(), &session) || session != 0;
}

BOOL WINAPI OnStopRequest(DWORD event) {
  if (event == CTRL_LOGOFF_EVENT && !Interactive()) return TRUE;
  const int signal = SignalFor(event);
  const int count = gCount.fetch_add(1) + 1;
  int none = 0;
  gRequest.compare_exchange_strong(none, signal);
  if (EndsTheProcess(event)) {
    // The run stops at its next row boundary, cleans up as for any request
    // and ends the process itself, which ends this thread too; returning
    // early would let Windows end it in mid-write.
    ::Sleep(kEndingGraceMs);
    return TRUE;
  }
  if (count == 1 || (count == 2 && gDeferSecond.load())) return TRUE;
  // Asked again: whatever the program is waiting for, it ends now.
  ::ExitProcess(128 + static_cast<UINT>(signal));
}

}  // namespace

bool CatchStopRequests() { return ::SetConsoleCtrlHandler(OnStopRequest, TRUE) != 0; }

int StopRequest() { return gRequest.load(); }

// Control events arrive on a thread of their own: no thread has to keep
// them away.
void IgnoreStopRequestsOnThisThread() {}

void ClearStopRequest() {
  gRequest.store(0);
  gCount.store(0);
}

int StopRequestCount() { return gCount.load(); }

int WaitForStopRequests(int count, uint32_t timeoutMs) {
  // Control events come on a thread of their own and rarely: a look every
  // 50 ms costs nothing worth a wake-up object.
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const int now = gCount.load();
    if (now >= count) return now;
    if (timeoutMs != kWaitForever && ::GetTickCount64() - start >= timeoutMs) return now;
    ::Sleep(50);
  }
}

void DeferSecondStopRequest(bool deferred) { gDeferSecond.store(deferred); }

// Windows sends no signal for a closed pipe: the write fails by itself.
void IgnoreBrokenPipe() {}

}  // namespace os
