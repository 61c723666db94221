// Key-by-key console input for secret entry: no echo, no line buffering, and
// the interrupt keys arrive as key codes instead of signals. One thread at a
// time (the one that prompts).
#pragma once

#include <cstddef>
#include <memory>

namespace os {

constexpr int kKeyCtrlC = 3;
constexpr int kKeyBackspace = 8;
constexpr int kKeyEscape = 27;

// While one exists, a terminal on standard input delivers single key presses;
// its settings are restored when the object goes away. When standard input is
// no terminal, its bytes are read as they come.
class ConsoleKeyInput {
 public:
  ConsoleKeyInput();
  ~ConsoleKeyInput();
  ConsoleKeyInput(const ConsoleKeyInput&) = delete;
  ConsoleKeyInput& operator=(const ConsoleKeyInput&) = delete;

  // The next key code (0 to 255), with a terminal's erase key (127)
  // reported as kKeyBackspace; piped bytes come as they are, 127 included.
  // -1 at the end of input or once a request to stop (port/stop_signals.h)
  // has come in.
  int ReadKey();

 private:
  struct Mode;  // the terminal settings to restore
  std::unique_ptr<Mode> mode_;
};

// Reads one line typed on a console on standard input, as fgets would (line
// end kept, cut to size - 1 characters), but as Unicode converted to the
// program's narrow text. The length read, 0 at the end of input, or -1 when
// standard input is no console that needs this (read it as a stream then).
int ReadConsoleLine(char* buffer, size_t size);

}  // namespace os
