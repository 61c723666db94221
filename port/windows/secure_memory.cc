#include "port/secure_memory.h"

#include <windows.h>

namespace os {

void WipeMemory(void* data, size_t size) {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

bool KeepMemoryPrivate() {
  // No fault dialog and no error report with a memory dump: the report
  // service would otherwise copy the process's memory to disk on a crash.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // The report service's library is looked up when needed rather than
  // imported, so the program starts where it is missing.
  HMODULE wer = ::LoadLibraryW(L"wer.dll");
  if (wer == nullptr) return false;
  using ExcludeFn = HRESULT(WINAPI*)(PCWSTR, BOOL);
  auto exclude = reinterpret_cast<ExcludeFn>(reinterpret_cast<void*>(::GetProcAddress(wer, "WerAddExcludedApplication")));
  return exclude != nullptr && SUCCEEDED(exclude(program, FALSE));
}

}  // namespace os
