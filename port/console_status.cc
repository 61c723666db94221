#include "port/console_status.h"

#include <cstdio>
#include <mutex>

namespace os {

namespace {

std::mutex gConsoleLock;
size_t gShownLength = 0;  // the status line on the terminal now; 0: none

// Blanks what the status line covered and returns to the line's start.
void EraseShown() {
  if (gShownLength == 0) return;
  std::string blank = "\r";
  blank.append(gShownLength, ' ');
  blank += '\r';
  std::fputs(blank.c_str(), stdout);
  std::fflush(stdout);
  gShownLength = 0;
}

}  // namespace

void ShowStatusLine(const std::string& text) {
  static const bool terminal = StandardOutputIsTerminal();
  if (!terminal || text.empty()) return;
  std::lock_guard<std::mutex> lock(gConsoleLock);
  std::string line = "\r" + text;
  // A shorter text leaves no tail of the longer one before it.
  if (gShownLength > text.size()) line.append(gShownLength - text.size(), ' ');
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  gShownLength = line.size() - 1;
}

void ClearStatusLine() {
  std::lock_guard<std::mutex> lock(gConsoleLock);
  EraseShown();
}

ConsoleLineGuard::ConsoleLineGuard() {
  gConsoleLock.lock();
  EraseShown();
}

ConsoleLineGuard::~ConsoleLineGuard() { gConsoleLock.unlock(); }

}  // namespace os
