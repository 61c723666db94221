// System libraries loaded at run time from the system directory only, never
// from the program's folder or the current directory, where a planted copy
// would run with the rights of whoever starts the program. Windows side of
// the seam only. Any thread may call.
#pragma once

namespace os {

// The library `name` (a bare file name) from the system directory, kept
// loaded for the life of the process; null when it is not there.
void* LoadSystemLibrary(const wchar_t* name);

// Export `name` of the system library `library`, or null.
void* SystemProcedureAddress(const wchar_t* library, const char* name);

template <typename Function>
Function SystemProcedure(const wchar_t* library, const char* name) {
  return reinterpret_cast<Function>(SystemProcedureAddress(library, name));
}

}  // namespace os
