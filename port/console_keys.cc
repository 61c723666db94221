#include "port/console_keys.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

ConsoleKeyInput::ConsoleKeyInput() {
  isTerminal_ = isatty(STDIN_FILENO) == 1;
  if (!isTerminal_ || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modeChanged_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

ConsoleKeyInput::~ConsoleKeyInput() {
  if (modeChanged_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

int ConsoleKeyInput::ReadKey() {
  int key = -1;
  if (isTerminal_) {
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
