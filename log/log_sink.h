// A destination for log records. The logging thread alone opens, polls,
// writes to and closes its sinks; each sink applies its own switch and
// threshold from the logger's configuration.
#pragma once

#include <cstdint>

#include "log/wide_text.h"
#include "port/clock.h"

struct LogRecord {
  const os::SystemTime& localTime;
  uint32_t threadId;
  int32_t level;
  const WideText& message;
  uint32_t eventId;
  const WideText& source;  // empty when the record names none
  // Written by the opening of a log file (its head lines): never counts
  // towards the file's size limit.
  bool fileHead = false;
  // A sink's notice about its own connection (SinkNoticeScope).
  bool sinkNotice = false;
};

// While one lives on a thread, the records that thread logs are a sink's
// notices about its own connection. They reach every sink but syslog, so
// that a notice of a connection made or lost is never what is sent over it:
// a destination that accepts and drops connections cannot make the notices
// feed a reconnect loop. Logging thread only.
class SinkNoticeScope {
 public:
  SinkNoticeScope() { ++Depth(); }
  ~SinkNoticeScope() { --Depth(); }
  SinkNoticeScope(const SinkNoticeScope&) = delete;
  SinkNoticeScope& operator=(const SinkNoticeScope&) = delete;
  static bool Active() { return Depth() > 0; }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // When the logging thread starts.
  virtual void Open() {}
  // Once per pass of the logging thread, before it waits (reconnects and the like).
  virtual void Poll() {}
  virtual void Write(const LogRecord& record) = 0;
  // After each batch of records, before the logging thread waits or takes
  // more: whatever the sink holds of the batch goes out now.
  virtual void Flush() {}
  // When the logging thread stops.
  virtual void Close() {}
};
