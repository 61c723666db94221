#include "port/console_keys.h"

#include "port/stop_signals.h"

#include <windows.h>

#include <cstdio>

namespace os {

struct ConsoleKeyInput::Mode {
  HANDLE input = INVALID_HANDLE_VALUE;
  bool isConsole = false;
  bool changed = false;
  DWORD saved = 0;
};

ConsoleKeyInput::ConsoleKeyInput() : mode_(std::make_unique<Mode>()) {
  mode_->input = ::GetStdHandle(STD_INPUT_HANDLE);
  mode_->isConsole = mode_->input != INVALID_HANDLE_VALUE && mode_->input != nullptr &&
                     ::GetConsoleMode(mode_->input, &mode_->saved) != 0;
  if (!mode_->isConsole) return;
  // Key by key, without echo, and Ctrl+C as a key rather than a signal.
  DWORD raw = mode_->saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  mode_->changed = ::SetConsoleMode(mode_->input, raw) != 0;
}

ConsoleKeyInput::~ConsoleKeyInput() {
  if (mode_->changed) ::SetConsoleMode(mode_->input, mode_->saved);
}

int ConsoleKeyInput::ReadKey() {
  if (StopRequest() != 0) return -1;
  if (mode_->isConsole) {
    // Straight from the console, past stdin's buffer: whatever a line read
    // left there is not a key press.
    char c = 0;
    DWORD read = 0;
    if (!::ReadConsoleA(mode_->input, &c, 1, &read, nullptr) || read != 1 || StopRequest() != 0) return -1;
    return static_cast<unsigned char>(c);
  }
  // Piped bytes are taken as they are: 127 there is a character like any.
  int key = std::getc(stdin);
  return key == EOF ? -1 : key;
}

}  // namespace os
