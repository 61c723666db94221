// The process-wide logger: the record queue that log calls append to, the
// logging thread "DebugLogger" that drains it into the sinks (event log,
// console, syslog, log file, in that order), its configuration, and
// StartLogger / StopLogger.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/log_file_head.h"
#include "log/log_file_sink.h"
#include "log/log_queue.h"
#include "log/log_sink.h"
#include "log/logger_config.h"
#include "log/logger_settings.h"
#include "thread/event.h"
#include "thread/thread.h"
#include "thread/timer.h"

// Fires ten seconds after local midnight so that the logging thread begins
// the next day's log file; it only raises a flag that the thread polls.
class MidnightTimer : public Timer {
 public:
  void OnTimer() override { fired_.store(true, std::memory_order_release); }
  // True once after each firing.
  bool TakeFired() { return fired_.exchange(false, std::memory_order_acq_rel); }

 private:
  std::atomic<bool> fired_{false};
};

class ConsoleSink;

class DebugLogger : public Thread, public SinkReporter, public LogFileHeadWriter {
 public:
  enum SinkSlot { kEventLogSink, kConsoleSink, kSyslogSink, kLogFileSink, kSinkCount };
  // Makes the sink for a slot, or returns null for the standard one.
  using SinkFactory = std::function<std::unique_ptr<LogSink>(SinkSlot slot, const LoggerConfig& config)>;

  DebugLogger();
  ~DebugLogger() override;

  // The logging thread: opens the sinks, drains the queue every pass, and on
  // stop drains what is left and closes the sinks.
  void Run() override;

  // The sinks' own lines, queued as the log calls queue theirs. Logging
  // thread (and tests driving a sink).
  void Report(int32_t level, bool always, const char* format, va_list args) override QUORLEN_PRINTF_FORMAT(4, 0);
  // A log file's head lines, to every sink as they are made. Logging thread.
  void WriteHeadLine(const LogEvent& event) override;

  LogQueue& Queue() { return queue_; }
  const LoggerConfig& Config() const { return config_; }
  LoggerConfig& MutableConfig() { return config_; }
  MidnightTimer& Midnight() { return midnight_; }

  // Set once the running flag is set by the logging thread.
  Event& StartedEvent() { return started_; }

  // The log file already open under its name, for the next start to write
  // through (the standard log file sink only).
  void HandOverLogFile(os::FilePtr file) { handedFile_ = std::move(file); }
  // True when, since the last start, the log file could not be opened or a
  // line could not be written to it. Read it after StopLogger.
  bool LogFileFailed() const { return logFileFailed_.load(std::memory_order_acquire); }
  void ClearLogFileFailure() { logFileFailed_.store(false, std::memory_order_release); }

  // Test seams; set them before StartLogger.
  void SetClockForTest(LogClock clock) { clock_ = clock; }
  void SetSinkFactoryForTest(SinkFactory factory) { sinkFactory_ = std::move(factory); }
  void SetRunningForTest(bool running) { queue_.SetRunning(running); }
  std::vector<std::unique_ptr<LogEvent>> TakeQueuedForTest() { return queue_.TakeAll(); }

 private:
  void MakeSinks();
  size_t Drain();  // returns the number of records taken
  void CheckQueue(int32_t left, const os::SystemTime& time);
  void Notice(int32_t level, const char* text, const os::SystemTime& time);
  void Dispatch(const LogEvent& event, const WideText& message);
  void HandleDayChange();

  LogQueue queue_;
  LogEvent record_;  // the record being written; logging thread only
  LoggerConfig config_;
  bool warningGiven_ = false;
  bool dropMode_ = false;
  MidnightTimer midnight_;
  Event started_{true, false};
  LogClock clock_ = &os::LocalTime;
  SinkFactory sinkFactory_;
  std::array<std::unique_ptr<LogSink>, kSinkCount> sinks_;
  std::array<int32_t, kSinkCount> highestLevels_{};  // each sink's HighestLevel, asked once open
  LogFileSink* fileSink_ = nullptr;  // the standard log file sink, when in use
  ConsoleSink* consoleSink_ = nullptr;  // the standard console sink, when in use
  os::FilePtr handedFile_;
  std::atomic<bool> logFileFailed_{false};
  const WideText noSource_;
};

// The one logger; built on first use and kept until process exit.
DebugLogger& Logger();

// True once the logging thread runs with its sinks open; false when it
// cannot start or ends before it runs. The environment report at the head
// of the first log file may still be being written then: the records
// logged meanwhile follow it.
bool StartLogger(const LoggerSettings& settings);
// The same, writing the log file through `logFile`: the file the caller
// created (exclusively) and still holds open, so that nothing put in its
// place by name can receive the log. `absolutePath` names it for later
// reopenings (at midnight), which are independent of the current directory
// and refuse a link.
bool StartLogger(const LoggerSettings& settings, os::FilePtr logFile, const std::string& absolutePath);
// Main thread: see DebugLogger::LogFileFailed.
bool LogFileFailed();
// Returns when every queued record is written and the sinks are closed.
void StopLogger();
