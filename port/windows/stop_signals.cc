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
// is its own.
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

// A console program that has loaded the window manager's library (the ODBC
// driver manager loads it, and so does this file) is no longer told of a
// log-off or shut-down by console event: only its top-level windows are, by
// WM_QUERYENDSESSION and WM_ENDSESSION. A hidden top-level window (a
// message-only one is not told) on a thread of its own takes the session's
// end as the console event would be taken.
constexpr wchar_t kSessionWindowClass[] = L"QuorlenSessionEnd";

// How long the main thread waits for the window to exist. Normally a few
// milliseconds; a window manager that takes longer is not waited for.
constexpr DWORD kSessionWindowStartMs = 5000;

std::atomic<bool> gSessionWindowMade{false};

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Windows ends the process once this returns: the stop request waits
      // here, as in the console handler, for the run to end itself.
      if (wParam) OnStopRequest((lParam & ENDSESSION_LOGOFF) != 0 ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

DWORD WINAPI SessionWindowThread(LPVOID ready) {
  HWND window = ::CreateWindowExW(0, kSessionWindowClass, L"Quorlen", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  gSessionWindowMade.store(window != nullptr);
  ::SetEvent(static_cast<HANDLE>(ready));
  if (window == nullptr) return 1;
  // Never asked to end: the process's exit ends the thread and the window.
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

// The window manager sets itself up for the process on first use, and (under
// Wine at least) does so holding a lock of its own while it loads libraries,
// which takes the loader lock; a thread that loads a library whose start-up
// registers window classes (the performance-data reader loads such a chain)
// holds the loader lock and waits for that lock. The first use therefore
// happens here, on the main thread before any other thread of the program
// starts, and the window is made before this returns.
bool WatchSessionEnd() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = OnSessionMessage;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kSessionWindowClass;
  if (::RegisterClassW(&windowClass) == 0) return false;
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) return false;
  HANDLE thread = ::CreateThread(nullptr, 0, SessionWindowThread, ready, 0, nullptr);
  if (thread == nullptr) {
    ::CloseHandle(ready);
    return false;
  }
  ::CloseHandle(thread);
  if (::WaitForSingleObject(ready, kSessionWindowStartMs) != WAIT_OBJECT_0) {
    // Still starting: the thread sets the event later, so it stays open.
    return false;
  }
  ::CloseHandle(ready);
  return gSessionWindowMade.load();
}

}  // namespace

bool CatchStopRequests() {
  const bool console = ::SetConsoleCtrlHandler(OnStopRequest, TRUE) != 0;
  // Without the window the run goes on; only the session's end goes unseen.
  static const bool watching = WatchSessionEnd();
  return console && watching;
}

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
