// The system event log. On POSIX systems a report goes, one line each, to the
// local syslog socket (a datagram socket at the path in
// QUORLEN_EVENTLOG_SOCKET, default /dev/log), carrying the source name, the
// entry type as the syslog severity and the event id; with no socket there a
// report is lost, as a failed report is. One thread at a time per source.
#pragma once

#include <cstdint>
#include <memory>

namespace os {

// Entry types, numbered as the event log numbers them.
constexpr uint16_t kEventError = 0x0001;
constexpr uint16_t kEventWarning = 0x0002;
constexpr uint16_t kEventInformation = 0x0004;

class EventLogSource {
 public:
  // The source registered under `sourceName` on the local computer; null
  // when it cannot be registered (an empty name, no way to reach the log).
  static std::unique_ptr<EventLogSource> Open(const char* sourceName);
  ~EventLogSource();  // deregisters the source
  EventLogSource(const EventLogSource&) = delete;
  EventLogSource& operator=(const EventLogSource&) = delete;

  // Writes one entry; the `count` insertion strings are joined by blanks into
  // its message. False when the entry could not be written.
  bool Report(uint16_t type, uint16_t category, uint32_t eventId, const char16_t* const* strings, uint16_t count);

 private:
  struct State;
  explicit EventLogSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The syslog severity of an entry type: error 3, warning 4, information 6.
int EventTypeSeverity(uint16_t type);

}  // namespace os
