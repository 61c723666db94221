// Lines that follow the logger's own at the head of each newly opened log
// file. The environment report provides them; the program registers it
// before it starts the logger. Called on the logging thread only.
#pragma once

class LogFileHead {
 public:
  virtual ~LogFileHead() = default;
  // Writes through LogMessageAlways at level 3.
  virtual void Write() = 0;
};

// `head` must outlive the logger's run; null writes no such lines.
void SetLogFileHead(LogFileHead* head);
LogFileHead* CurrentLogFileHead();

struct LogEvent;

// Takes a file's head lines straight to the sinks as they are made, so that
// they stand at the head of the file even while other threads queue
// records. The logger is one. Logging thread only.
class LogFileHeadWriter {
 public:
  virtual ~LogFileHeadWriter() = default;
  virtual void WriteHeadLine(const LogEvent& event) = 0;
};

// While one lives on a thread, the records that thread logs are head lines
// of the log file being opened (they never count towards its size limit):
// handed to `writer`, or queued when it is null. The logging thread makes
// one around LogFileHead::Write.
class LogFileHeadScope {
 public:
  explicit LogFileHeadScope(LogFileHeadWriter* writer = nullptr);
  ~LogFileHeadScope();
  LogFileHeadScope(const LogFileHeadScope&) = delete;
  LogFileHeadScope& operator=(const LogFileHeadScope&) = delete;
  static bool Active();
  // The innermost scope's writer, or null.
  static LogFileHeadWriter* Writer();

 private:
  LogFileHeadWriter* outer_;
};
