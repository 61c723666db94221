#include "port/console_keys.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace os {

struct ConsoleKeyInput::Mode {
  bool isTerminal = false;
  bool changed = false;
  termios saved{};
};

ConsoleKeyInput::ConsoleKeyInput() : mode_(std::make_unique<Mode>()) {
  mode_->isTerminal = isatty(STDIN_FILENO) == 1;
  if (!mode_->isTerminal || tcgetattr(STDIN_FILENO, &mode_->saved) != 0) return;
  termios raw = mode_->saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  mode_->changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

ConsoleKeyInput::~ConsoleKeyInput() {
  if (mode_->changed) tcsetattr(STDIN_FILENO, TCSANOW, &mode_->saved);
}

int ConsoleKeyInput::ReadKey() {
  int key = -1;
  if (mode_->isTerminal) {
    // Straight from the terminal, past stdin's buffer: whatever a line read
    // left there is not a key press.
    unsigned char c = 0;
    ssize_t n;
    do {
      n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) key = c;
  } else {
    key = getc(stdin);
    if (key == EOF) key = -1;
  }
  return key == 127 ? kKeyBackspace : key;
}

}  // namespace os
