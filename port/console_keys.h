// Key-by-key console input for secret entry: no echo, no line buffering, and
// the interrupt keys arrive as key codes instead of signals. One thread at a
// time (the one that prompts).
#pragma once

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

}  // namespace os
