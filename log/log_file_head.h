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

// While one lives on a thread, the records that thread queues are head
// lines of the log file being opened (they never count towards its size
// limit). The logging thread makes one around LogFileHead::Write.
class LogFileHeadScope {
 public:
  LogFileHeadScope();
  ~LogFileHeadScope();
  LogFileHeadScope(const LogFileHeadScope&) = delete;
  LogFileHeadScope& operator=(const LogFileHeadScope&) = delete;
  static bool Active();
};
