/*
 * Sends event reports as syslog datagrams over a Unix socket. Registering keeps the source name
 * and socket path and opens a socket without connecting it; each report builds one line and
 * addresses it to that path. Deregistering closes the socket and frees the handle, which must not
 * be used afterwards.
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

#include "platform/text_conversion.h"
#include "port/clock.h"

struct EventSource {
  std::string name;
  std::string socketPath;
  int fd;
};

namespace {

constexpr int kUserFacility = 1;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int EventTypeSeverity(uint16_t type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE: return 3;
    case EVENTLOG_WARNING_TYPE: return 4;
    default: return 6;
  }
}

EventSourceHandle RegisterEventSourceA(const char* server, const char* sourceName) {
  if (server || !sourceName || !*sourceName) return nullptr;
  const char* path = getenv("QUORLEN_EVENTLOG_SOCKET");
  if (!path || !*path) path = "/dev/log";
  // An equal length is refused too, because ReportEventW copies the terminating null along with
  // the path into sun_path.
  if (strlen(path) >= sizeof(sockaddr_un{}.sun_path)) return nullptr;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return new EventSource{sourceName, path, fd};
}

bool DeregisterEventSource(EventSourceHandle source) {
  if (!source) return false;
  close(source->fd);
  delete source;
  return true;
}

bool ReportEventW(EventSourceHandle source, uint16_t type, uint16_t /*category*/, uint32_t eventId,
                  const void* /*userSid*/, uint16_t numStrings, uint32_t /*dataSize*/, const char16_t** strings,
                  const void* /*rawData*/) {
  if (!source) return false;
  std::string message;
  for (uint16_t i = 0; i < numStrings; ++i) {
    // Null strings are skipped and add no blank to the message.
    if (!strings || !strings[i]) continue;
    if (!message.empty()) message += ' ';
    message += WideToUtf8(strings[i]);
  }
  // Newlines would split the entry into several lines at the receiver.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  SystemTime t = GetLocalSystemTime();
  char stamp[32];
  // Month 1 gives index 0 and month 12 gives 11; the remainders bound each field so that the stamp
  // fits its buffer.
  snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[(t.month + 11) % 12], t.day % 100, t.hour % 100,
           t.minute % 100, t.second % 100);
  char priority[16], tail[48];
  // Facility times eight plus severity: an error gives 1 * 8 + 3, written as <11>.
  snprintf(priority, sizeof priority, "<%d>", kUserFacility * 8 + EventTypeSeverity(type));
  snprintf(tail, sizeof tail, "[%u]: EventID=0x%08X ", CurrentProcessId(), eventId);
  std::string line = std::string(priority) + stamp + " " + source->name + tail + message;

  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  memcpy(to.sun_path, source->socketPath.c_str(), source->socketPath.size() + 1);
  // Registration does not contact the receiver, so a missing one first shows here, as a failed
  // send and a false result.
  ssize_t n = sendto(source->fd, line.data(), line.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(line.size());
}
