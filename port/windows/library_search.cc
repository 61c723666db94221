#include "port/library_search.h"

#include <windows.h>

#include "port/windows/system_library.h"

namespace os {

void RestrictLibrarySearch() {
  // The ODBC driver manager is delay-loaded (see CMakeLists.txt), so that it
  // too is found here rather than beside the program. Asked for by address:
  // Windows 7 has the call only with its update KB2533623.
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  if (auto set = SystemProcedure<SetDirectories>(L"kernel32.dll", "SetDefaultDllDirectories")) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

}  // namespace os
