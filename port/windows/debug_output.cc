/*
 * Passes text to an attached debugger and reports whether one is present.
 */
#include "port/debug_output.h"

#include <windows.h>

namespace os {

bool DebuggerAttached() { return ::IsDebuggerPresent() != FALSE; }

void WriteDebugText(const char* text) {
  if (text != nullptr) ::OutputDebugStringA(text);
}

}  // namespace os
