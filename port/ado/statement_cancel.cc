#include "port/ado/statement_cancel.h"

#include "port/ado/odbc_api.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "port/clock.h"
#include "port/stop_signals.h"

namespace os::ado {

namespace {

// Held while a handle is added, removed or cancelled, so that no cancel ever
// reaches a handle already freed.
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // outlives every statement freed at exit
  return *lock;
}

std::vector<SQLHSTMT>& Open() {
  static auto* open = new std::vector<SQLHSTMT>;
  return *open;
}

std::atomic<bool> gWatching{false};

constexpr uint32_t kRepeatMs = 500;

void Watch(uint32_t graceMs) {
  // The requests belong to the main thread, whose waits they interrupt.
  IgnoreStopRequestsOnThisThread();
  WaitForStopRequests(1, kWaitForever);
  WaitForStopRequests(2, graceMs);
  for (;;) {
    CancelOpenStatements();
    WaitForStopRequests(INT_MAX, kRepeatMs);
  }
}

}  // namespace

void StatementOpened(void* handle) {
  std::lock_guard<std::mutex> guard(Lock());
  Open().push_back(static_cast<SQLHSTMT>(handle));
  if (gWatching.load()) DeferSecondStopRequest(true);
}

void StatementClosing(void* handle) {
  std::lock_guard<std::mutex> guard(Lock());
  auto& open = Open();
  open.erase(std::remove(open.begin(), open.end(), static_cast<SQLHSTMT>(handle)), open.end());
  if (open.empty()) DeferSecondStopRequest(false);
}

int CancelOpenStatements() {
  std::lock_guard<std::mutex> guard(Lock());
  int asked = 0;
  for (SQLHSTMT handle : Open()) {
    SQLCancel(handle);
    ++asked;
  }
  return asked;
}

bool CancelStatementsOnStopRequest(uint32_t graceMs) {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [graceMs] {
    try {
      std::thread(Watch, graceMs).detach();
      started = true;
    } catch (const std::system_error&) {
      return;
    }
    std::lock_guard<std::mutex> guard(Lock());
    gWatching.store(true);
    if (!Open().empty()) DeferSecondStopRequest(true);
  });
  return started;
}

}  // namespace os::ado
