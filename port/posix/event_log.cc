/*
 * Sends event records as syslog-style datagrams to a local socket, /dev/log unless
 * QUORLEN_EVENTLOG_SOCKET names another. Open checks the path and creates the socket, Report
 * formats one line and sends it, and the destructor closes the descriptor.
 */
#include "port/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "port/clock.h"
#include "port/utf_codec.h"

namespace os {

namespace {

constexpr int kUserFacility = 1;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

struct EventLogSource::State {
  std::string name;
  std::string socketPath;
  int fd;
};

int EventTypeSeverity(uint16_t type) {
  switch (type) {
    case kEventError: return 3;
    case kEventWarning: return 4;
    default: return 6;
  }
}

EventLogSource::EventLogSource(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<EventLogSource> EventLogSource::Open(const char* sourceName) {
  if (!sourceName || !*sourceName) return nullptr;
  const char* path = getenv("QUORLEN_EVENTLOG_SOCKET");
  if (!path || !*path) path = "/dev/log";
  // The path and its terminator must fit in sun_path; Report copies both there without checking
  // again.
  if (strlen(path) >= sizeof(sockaddr_un{}.sun_path)) return nullptr;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::unique_ptr<EventLogSource>(new EventLogSource(std::make_unique<State>(State{sourceName, path, fd})));
}

EventLogSource::~EventLogSource() { close(state_->fd); }

bool EventLogSource::Report(uint16_t type, uint16_t /*category*/, uint32_t eventId, const char16_t* const* strings,
                            uint16_t count) {
  std::string message;
  for (uint16_t i = 0; i < count; ++i) {
    // Null entries add neither text nor a separating blank.
    if (!strings || !strings[i]) continue;
    if (!message.empty()) message += ' ';
    message += Utf16ToUtf8(strings[i]);
  }
  // Newlines would split the entry into several lines at the receiver.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  SystemTime t = LocalTime();
  char stamp[32];
  // Month 1 gives index 0, and a month of 0 wraps to 11 instead of indexing before the table. The
  // remainders by 100 hold each number to two digits, so the stamp fits its buffer.
  snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[(t.month + 11) % 12], t.day % 100, t.hour % 100,
           t.minute % 100, t.second % 100);
  char priority[16], tail[48];
  // Facility times 8 plus severity: an error gives 1 * 8 + 3, written "<11>".
  snprintf(priority, sizeof priority, "<%d>", kUserFacility * 8 + EventTypeSeverity(type));
  snprintf(tail, sizeof tail, "[%u]: EventID=0x%08X ", CurrentProcessId(), eventId);
  std::string line = std::string(priority) + stamp + " " + state_->name + tail + message;

  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  memcpy(to.sun_path, state_->socketPath.c_str(), state_->socketPath.size() + 1);
  // The socket is never connected, so each datagram carries its address and a receiver that
  // restarts at the same path is reached again.
  ssize_t n = sendto(state_->fd, line.data(), line.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(line.size());
}

}  // namespace os
