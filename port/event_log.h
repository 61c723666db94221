// The system event log as this platform has it: reports go, one line each,
// to the local syslog socket (a datagram socket at the path in
// QUORLEN_EVENTLOG_SOCKET, default /dev/log), carrying the source name, the
// entry type as the syslog severity and the event id. With no socket there
// a report is lost, as a failed report is.
#pragma once

#include <cstdint>

struct EventSource;
using EventSourceHandle = EventSource*;

constexpr uint16_t EVENTLOG_ERROR_TYPE = 0x0001;
constexpr uint16_t EVENTLOG_WARNING_TYPE = 0x0002;
constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 0x0004;

// `server` must be null (the local computer). Null when it fails.
EventSourceHandle RegisterEventSourceA(const char* server, const char* sourceName);
bool DeregisterEventSource(EventSourceHandle source);
// The insertion strings are joined by blanks into the message of the line.
bool ReportEventW(EventSourceHandle source, uint16_t type, uint16_t category, uint32_t eventId, const void* userSid,
                  uint16_t numStrings, uint32_t dataSize, const char16_t** strings, const void* rawData);

// The syslog severity of an entry type: error 3, warning 4, information 6.
int EventTypeSeverity(uint16_t type);
