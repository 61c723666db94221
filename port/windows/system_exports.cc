/*
 * Tells whether a module already loaded in the process exports a given name.
 */
#include "port/system_exports.h"

#include <windows.h>

namespace os {

bool SystemExports(const char* module, const char* name) {
  HMODULE handle = ::GetModuleHandleA(module);
  return handle != nullptr && ::GetProcAddress(handle, name) != nullptr;
}

}  // namespace os
