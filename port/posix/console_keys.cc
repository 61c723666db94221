#include "port/console_keys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "port/stop_signals.h"

namespace os {

namespace {

// Waits until the terminal has a key; false once a request to stop has come
// in. The requests stay blocked except inside the wait itself, so one that
// arrives just before it still ends the wait.
bool WaitForKeyUnlessStopped() {
  sigset_t requests, old;
  sigemptyset(&requests);
  for (int signal : {kSignalHangUp, kSignalInterrupt, kSignalTerminate}) sigaddset(&requests, signal);
  pthread_sigmask(SIG_BLOCK, &requests, &old);
  bool ready = false;
  while (StopRequest() == 0) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&input, 1, nullptr, &old);
    if (n > 0 || (n < 0 && errno != EINTR)) {
      ready = true;  // a key, or a state that the read reports
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ready;
}

}  // namespace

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
    // A request to stop ends the input; the caller's object restores the
    // terminal on its way out.
    if (!WaitForKeyUnlessStopped()) return -1;
    do {
      n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR && StopRequest() == 0);
    if (n == 1) key = c;
    // The erase key of a terminal sends 127.
    return key == 127 ? kKeyBackspace : key;
  }
  // Piped bytes are taken as they are: 127 there is a character like any.
  key = getc(stdin);
  return key == EOF ? -1 : key;
}

int ReadConsoleLine(char* /*buffer*/, size_t /*size*/) { return -1; }

}  // namespace os
