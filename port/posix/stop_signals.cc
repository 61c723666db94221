#include "port/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "port/clock.h"

namespace os {

namespace {

std::atomic<int> gRequest{0};
std::atomic<int> gCount{0};
std::atomic<bool> gDeferSecond{false};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Written by the handler, read by WaitForStopRequests: the one wake-up a
// signal handler may give.
int gWake[2] = {-1, -1};

const int kCaught[] = {kSignalHangUp, kSignalInterrupt, kSignalTerminate};

void OnStopRequest(int signal) {
  const int saved = errno;
  const int count = gCount.fetch_add(1) + 1;
  int none = 0;
  gRequest.compare_exchange_strong(none, signal);
  if (gWake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gWake[1], &byte, 1);
  }
  errno = saved;
  if (count == 1 || (count == 2 && gDeferSecond.load())) return;
  // Asked again: whatever the program is waiting for, it ends now.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool CatchStopRequests() {
  if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnStopRequest;
  sigemptyset(&action.sa_mask);
  for (int signal : kCaught) sigaddset(&action.sa_mask, signal);
  // No SA_RESTART: a wait for the terminal or the network returns, so the
  // program gets to look at the flag.
  action.sa_flags = 0;
  bool ok = true;
  for (int signal : kCaught) ok = sigaction(signal, &action, nullptr) == 0 && ok;
  return ok;
}

int StopRequest() { return gRequest.load(); }

void IgnoreStopRequestsOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kCaught) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ClearStopRequest() {
  gRequest.store(0);
  gCount.store(0);
}

int StopRequestCount() { return gCount.load(); }

int WaitForStopRequests(int count, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int now = gCount.load();
    if (now >= count) return now;
    int wait = -1;
    if (timeoutMs != kWaitForever) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return now;
      wait = static_cast<int>(left);
    }
    if (gWake[0] < 0) {
      // No pipe to wait on: look again now and then.
      ::usleep(50 * 1000);
      continue;
    }
    pollfd fd{gWake[0], POLLIN, 0};
    if (::poll(&fd, 1, wait) > 0) {
      char bytes[16];
      while (::read(gWake[0], bytes, sizeof bytes) > 0) {
      }
    }
  }
}

void DeferSecondStopRequest(bool deferred) { gDeferSecond.store(deferred); }

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace os
