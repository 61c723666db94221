#include "port/secure_memory.h"

#include <windows.h>

#include "port/windows/system_library.h"

namespace os {

void WipeMemory(void* data, size_t size) {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

namespace {

// A crash of a process that holds a secret ends it on the spot: the error
// report service never gets to copy its memory to disk.
LONG WINAPI EndWithoutReport(EXCEPTION_POINTERS* exception) {
  ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool KeepMemoryPrivate() {
  // Everything here holds for this process only and ends with it: no
  // per-user exclusion from error reporting is left behind.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(EndWithoutReport);
  // Faults that pass the filter by (a failed fast-fail check, a corrupt
  // heap) still go to the report service: it is told to leave the heap out
  // and to ask nobody. The call lives in the kernel's library from
  // Windows Vista on.
  using SetFlagsFn = HRESULT(WINAPI*)(DWORD);
  const auto setFlags = SystemProcedure<SetFlagsFn>(L"kernel32.dll", "WerSetFlags");
  constexpr DWORD kNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
  constexpr DWORD kNoUi = 32;   // WER_FAULT_REPORTING_NO_UI
  if (setFlags == nullptr) return false;
  // Systems before Windows 10 know only the first.
  return SUCCEEDED(setFlags(kNoHeap | kNoUi)) || SUCCEEDED(setFlags(kNoHeap));
}

}  // namespace os
