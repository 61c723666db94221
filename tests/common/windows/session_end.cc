// Tells quorlen.exe's session window that the session ends, as Windows does
// at a log-off or shut-down: WM_QUERYENDSESSION, then WM_ENDSESSION.
// usage: session_end logoff|shutdown|cancel [file pattern]
//   logoff    WM_ENDSESSION(TRUE, ENDSESSION_LOGOFF)
//   shutdown  WM_ENDSESSION(TRUE, 0)
//   cancel    WM_ENDSESSION(FALSE, ENDSESSION_LOGOFF): the session goes on
// With a file pattern (FindFirstFile's), it first waits up to a minute for
// a file of that pattern to exist, and sends the moment one does: a check
// can time the messages to a point of the run without a process start in
// between.
// Prints what it found and what the window answered. Exit code: 0 when the
// window was found, is a hidden top-level window of quorlen.exe and agreed
// to the session's end; 1 when it answered otherwise; 2 when there is no
// such window or file, or the arguments are wrong.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

bool IsProgram(DWORD pid, const wchar_t* name) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
    found = entry.th32ProcessID == pid && ::lstrcmpiW(entry.szExeFile, name) == 0;
  }
  ::CloseHandle(snapshot);
  return found;
}

bool WaitForFile(const char* pattern) {
  for (int i = 0; i < 6000; ++i) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      std::printf("found %s\n", found.cFileName);
      return true;
    }
    ::Sleep(10);
  }
  std::printf("no file %s\n", pattern);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  WPARAM ending = TRUE;
  LPARAM reason = ENDSESSION_LOGOFF;
  if (std::strcmp(argv[1], "shutdown") == 0) {
    reason = 0;
  } else if (std::strcmp(argv[1], "cancel") == 0) {
    ending = FALSE;
  } else if (std::strcmp(argv[1], "logoff") != 0) {
    return 2;
  }
  if (argc == 3 && !WaitForFile(argv[2])) return 2;
  HWND window = ::FindWindowW(L"QuorlenSessionEnd", nullptr);
  if (window == nullptr) {
    std::printf("no session window\n");
    return 2;
  }
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // A message-only window's parent is not the desktop, and it is never told
  // of the session's end.
  const bool topLevel = ::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow();
  const bool hidden = !::IsWindowVisible(window);
  std::printf("window of quorlen.exe: %s, top-level: %s, hidden: %s\n", IsProgram(pid, L"quorlen.exe") ? "yes" : "no",
              topLevel ? "yes" : "no", hidden ? "yes" : "no");
  if (!IsProgram(pid, L"quorlen.exe") || !topLevel || !hidden) return 2;

  DWORD_PTR agreed = 0;
  if (::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL, 10000, &agreed) == 0) {
    std::printf("WM_QUERYENDSESSION: no answer (error %lu)\n", ::GetLastError());
    return 1;
  }
  std::printf("WM_QUERYENDSESSION: %s\n", agreed ? "TRUE" : "FALSE");
  // Windows ends the process once the window has answered WM_ENDSESSION; the
  // program may end itself before that, which ends the wait too.
  DWORD_PTR answer = 0;
  const bool answered =
      ::SendMessageTimeoutW(window, WM_ENDSESSION, ending, reason, SMTO_NORMAL, 15000, &answer) != 0;
  std::printf("WM_ENDSESSION(%s): %s\n", ending ? "TRUE" : "FALSE", answered ? "answered" : "no answer");
  return agreed ? 0 : 1;
}
