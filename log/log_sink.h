// A destination for log records. The logging thread alone opens, polls,
// writes to and closes its sinks; each sink applies its own switch and
// threshold from the logger's configuration.
#pragma once

#include <cstdarg>
#include <climits>
#include <cstdint>

#include "log/wide_text.h"
#include "port/clock.h"
#include "port/printf_format.h"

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

// Where a sink reports its own troubles (a file that cannot be opened, a
// connection made or lost), as log lines of its own. Called on the thread
// that drives the sink (the logging thread, but for tests).
class SinkReporter {
 public:
  virtual ~SinkReporter() = default;
  // `always` keeps the line while the logger's running flag is clear (the
  // sinks open before it is set); otherwise the line is dropped then.
  virtual void Report(int32_t level, bool always, const char* format, va_list args) QUORLEN_PRINTF_FORMAT(4, 0) = 0;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // `reporter` must outlive the sink; without one the sink's reports are dropped.
  void SetReporter(SinkReporter* reporter) { reporter_ = reporter; }

  // When the logging thread starts.
  virtual void Open() {}
  // Once per pass of the logging thread, before it waits (reconnects and the like).
  virtual void Poll() {}
  virtual void Write(const LogRecord& record) = 0;
  // The highest level (level 5 aside, which every sink is handed) that the
  // sink may write under its configuration: the logging thread hands it no
  // record above it, sparing a call per line that the sink would refuse.
  // Asked once, when the sinks are made (before they open): it may depend
  // on the configuration only.
  virtual int32_t HighestLevel() const { return INT32_MAX; }
  // After each batch of records, before the logging thread waits or takes
  // more: whatever the sink holds of the batch goes out now.
  virtual void Flush() {}
  // When the logging thread stops.
  virtual void Close() {}

 protected:
  // A line of the sink's own: ReportAlways keeps it while the running flag
  // is clear, Report drops it then.
  void Report(int32_t level, const char* format, ...) QUORLEN_PRINTF_FORMAT(3, 4) {
    va_list args;
    va_start(args, format);
    if (reporter_) reporter_->Report(level, false, format, args);
    va_end(args);
  }
  void ReportAlways(int32_t level, const char* format, ...) QUORLEN_PRINTF_FORMAT(3, 4) {
    va_list args;
    va_start(args, format);
    if (reporter_) reporter_->Report(level, true, format, args);
    va_end(args);
  }

 private:
  SinkReporter* reporter_ = nullptr;
};
