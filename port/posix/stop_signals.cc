#include "port/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace os {

namespace {

std::atomic<int> gRequest{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

const int kCaught[] = {kSignalHangUp, kSignalInterrupt, kSignalTerminate};

void OnStopRequest(int signal) {
  int none = 0;
  if (gRequest.compare_exchange_strong(none, signal)) return;
  // Asked twice: whatever the program is waiting for, it ends now.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool CatchStopRequests() {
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

void ClearStopRequest() { gRequest.store(0); }

}  // namespace os
