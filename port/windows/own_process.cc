#include "port/own_process.h"

#include <windows.h>

namespace os {

OwnProcessHandle::OwnProcessHandle() {
  // A real handle, opened by the process id, rather than the pseudo-handle
  // that stands for "this process" only inside it.
  HANDLE process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, ::GetCurrentProcessId());
  if (process != nullptr) value_ = static_cast<int64_t>(reinterpret_cast<intptr_t>(process));
}

OwnProcessHandle::~OwnProcessHandle() {
  if (value_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(value_)));
}

}  // namespace os
