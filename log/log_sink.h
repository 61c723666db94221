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
