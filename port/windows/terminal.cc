/*
 * Standard output counts as a terminal when GetConsoleMode accepts its handle.
 */
#include "port/console_status.h"

#include <windows.h>

namespace os {

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace os
