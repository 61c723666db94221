// The status line: one line at the foot of a terminal that shows how far a
// long step has come. It is rewritten in place (carriage return, no line
// feed) and cleared before any other line goes to standard output, so it
// never mixes with them. Only a terminal on standard output shows it; a file
// or a pipe there never receives a byte of it. Any thread may call.
#pragma once

#include <string>

namespace os {

// Whether standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

// Shows `text` (one line, no line end) in place of the status line shown
// before; does nothing when standard output is no terminal.
void ShowStatusLine(const std::string& text);
// Clears the status line when one is shown.
void ClearStatusLine();

// Held while any other line is printed to standard output: a status line
// shown is cleared first, and none is drawn until the guard goes.
class ConsoleLineGuard {
 public:
  ConsoleLineGuard();
  ~ConsoleLineGuard();
  ConsoleLineGuard(const ConsoleLineGuard&) = delete;
  ConsoleLineGuard& operator=(const ConsoleLineGuard&) = delete;
};

}  // namespace os
