#include "log/debug_logger.h"

#include "log/console_sink.h"
#include "log/event_log_sink.h"
#include "log/log_call.h"
#include "log/log_event.h"
#include "log/log_file_head.h"
#include "log/midnight.h"
#include "log/syslog_sink.h"
#include "log/thread_registry.h"
#include "port/clock.h"
#include "port/file_system.h"
#include "thread/timer_thread.h"

namespace {

constexpr uint32_t kPassWaitMs = 200;
constexpr uint32_t kBusyWaitMs = 1;
constexpr uint32_t kBusySpanMs = 1000;
constexpr uint32_t kStartPollMs = 100;
constexpr size_t kSyslogTagLimit = 513;

}  // namespace

DebugLogger::DebugLogger() : Thread("DebugLogger") {
  // Built first so that it outlives this logger and the threads it stops.
  ThreadRegistry::Instance();
}

DebugLogger::~DebugLogger() {
  Stop();
  CancelTimer(&midnight_);
}

void DebugLogger::MakeSinks() {
  for (int slot = 0; slot < kSinkCount; ++slot) {
    if (sinkFactory_) sinks_[slot] = sinkFactory_(static_cast<SinkSlot>(slot), config_);
    if (sinks_[slot]) continue;
    switch (slot) {
      case kEventLogSink:
        sinks_[slot] = MakeEventLogSink(config_);
        break;
      case kConsoleSink:
        sinks_[slot] = MakeConsoleSink(config_);
        break;
      case kSyslogSink:
        sinks_[slot] = MakeSyslogSink(config_);
        break;
      default:
        sinks_[slot] = std::make_unique<LogFileSink>(config_, clock_, CurrentLogFileHead(), &midnight_);
        break;
    }
  }
  for (auto& sink : sinks_) sink->SetReporter(this);
  fileSink_ = dynamic_cast<LogFileSink*>(sinks_[kLogFileSink].get());
  consoleSink_ = dynamic_cast<ConsoleSink*>(sinks_[kConsoleSink].get());
  if (fileSink_) {
    fileSink_->SetHeadWriter(this);
    if (handedFile_) fileSink_->Adopt(std::move(handedFile_));
  }
  handedFile_.reset();
  // Head lines reach the sinks while the log file opens.
  for (int slot = 0; slot < kSinkCount; ++slot) highestLevels_[slot] = sinks_[slot]->HighestLevel();
}

void DebugLogger::WriteHeadLine(const LogEvent& event) { Dispatch(event, event.message); }

void DebugLogger::Report(int32_t level, bool always, const char* format, va_list args) {
  QueueNarrow(queue_, always, nullptr, level, 0, format, args);
}

void DebugLogger::Run() {
  config_.syslogTag = config_.applicationName.substr(0, kSyslogTagLimit);
  warningGiven_ = false;
  dropMode_ = false;
  queue_.SetDrainThread(os::CurrentThreadId());
  // Room for the configured queue checks to see their limit passed.
  const int32_t max = config_.DebugLogMaxEventQueue;
  queue_.SetLimit(max > LogQueue::kDefaultLimit / 2 ? 2 * max : LogQueue::kDefaultLimit);
  // Taking records from here on: opening the sinks starts the timer thread
  // (the log file's midnight timer), whose start is logged from that thread
  // and was lost whenever it came before the sinks were open.
  queue_.SetRunning(true);
  MakeSinks();
  // The environment report at the head of the first log file takes longer
  // to gather than anything else at the start: the caller goes on
  // meanwhile, and the lines it logs are queued behind the report's, which
  // go straight to the sinks. A survey of 100,000 users through the TDS
  // peer, whose report took 3.7-3.9 ms, connected 3 ms sooner
  // (bench/results/2027-01-04-survey-diagnostics-start.txt).
  if (fileSink_) fileSink_->HoldHead();
  sinks_[kSyslogSink]->Open();
  sinks_[kEventLogSink]->Open();
  sinks_[kConsoleSink]->Open();
  sinks_[kLogFileSink]->Open();
  for (auto& sink : sinks_) sink->Flush();
  started_.Set();
  if (fileSink_) {
    fileSink_->WriteHeldHead();
    for (auto& sink : sinks_) sink->Flush();
  }

  // Records carry no wake-up signal, so the wait between passes decides how
  // long a record may sit in the queue. A pass that wrote records and finds
  // more queued goes straight on: the thread waits only once it has caught
  // up, so that callers' records are written while their memory is still
  // near (a survey of 1,000,000 users through the TDS peer read its rows in
  // 0.76-0.91 s against 1.06-1.13 s when each pass waited 1 ms first:
  // bench/results/2027-01-04-survey-diagnostics-reader.txt). Within a
  // second of the last record (or of the start) the thread looks again
  // after 1 ms; only a logger idle for longer settles into the 200 ms poll.
  // A run thus never waits out a full poll while work is queued: without
  // the 1 ms passes a survey of 300,000 users took 15.6 times as long on
  // SQLite, 34 times through the TDS peer (bench/results/2026-12-16-devices.txt,
  // busy-poll).
  uint32_t lastActive = os::TickCount();
  size_t taken = 0;
  for (;;) {
    for (auto& sink : sinks_) sink->Poll();
    const bool more = taken > 0 && queue_.Count() > 0;
    uint32_t wait = more ? 0 : (os::TickCount() - lastActive < kBusySpanMs ? kBusyWaitMs : kPassWaitMs);
    if (stopEvent_.Wait(wait) == 1) break;
    taken = Drain();
    if (taken > 0) lastActive = os::TickCount();
  }

  // During the last drain every log call is dropped, LogMessageAlways
  // included, so it ends however busy the callers are; the calls that were
  // waiting for room were made before the stop, and their records are
  // written (as are the head lines of a file the last drain opens).
  // Afterwards the queue takes LogMessageAlways records for a later start
  // again.
  queue_.SetRunning(false);
  queue_.Close();
  queue_.AwaitWaiters();
  while (Drain() > 0) {
  }
  queue_.Open();
  queue_.SetDrainThread(0);

  sinks_[kLogFileSink]->Close();
  sinks_[kEventLogSink]->Close();
  sinks_[kConsoleSink]->Close();
  sinks_[kSyslogSink]->Close();
  if (fileSink_ && fileSink_->Failed()) logFileFailed_.store(true, std::memory_order_release);
  fileSink_ = nullptr;
  consoleSink_ = nullptr;
  for (auto& sink : sinks_) sink.reset();
}

size_t DebugLogger::Drain() {
  // One batch: whatever is queued now, taken at once so that a busy caller
  // and this thread meet at the queue lock once per batch. Each record
  // still sees the count that taking it alone would leave: the records
  // behind it in the batch plus those queued since. The thread
  // comes back to its stop event between batches, so callers that never
  // stop logging cannot keep it here.
  if (midnight_.TakeFired()) HandleDayChange();
  int32_t inBatch = 0;
  LogQueue::Batch batch = queue_.TakeBatch(&inBatch);
  size_t taken = 0;
  // Each record is read into this thread's own one, so that the sinks work
  // on memory that stays here; the queue's copy is read once.
  while (queue_.NextRecord(batch, &record_)) {
    if (taken > 0 && midnight_.TakeFired()) HandleDayChange();
    --inBatch;
    ++taken;
    if (config_.DebugLogMaxEventQueue > 0) CheckQueue(inBatch + queue_.Count(), record_.localTime);
    Dispatch(record_, record_.message);
  }
  queue_.Release(batch);
  if (taken == 0) return 0;
  // The batch goes out before the thread waits or takes more.
  for (auto& sink : sinks_) sink->Flush();
  return taken;
}

void DebugLogger::CheckQueue(int32_t left, const os::SystemTime& time) {
  const int64_t max = config_.DebugLogMaxEventQueue;
  if (left > max) {
    if (!dropMode_) {
      Notice(0, "[DIAG] EVENT=DebugLog_Max_Event_Queue_Exceeded, EVENTMSG=\"Dropping messages except for log file\"",
             time);
    }
    dropMode_ = true;
  } else if (left > (3 * max) / 4) {
    if (!warningGiven_) {
      Notice(1, "[DIAG] EVENT=DebugLog_Max_Event_Queue_Threshold_Warning, EVENTMSG=\"Event queue has exceeded 75%\"",
             time);
    }
    warningGiven_ = true;
  } else if (left < max / 2) {
    if (dropMode_) {
      Notice(1,
             "[DIAG] EVENT=DebugLog_Max_Event_Queue_Threshold_Enabled, EVENTMSG=\"Event queue has dropped below "
             "50%, re-enabling all logging.\"",
             time);
    }
    dropMode_ = false;
    warningGiven_ = false;
  }
}

void DebugLogger::Notice(int32_t level, const char* text, const os::SystemTime& time) {
  // Straight to the sinks: the queue is what is overflowing.
  WideText message;
  message.Assign(text);
  LogRecord record{time, os::CurrentThreadId(), level, message, 0, noSource_};
  for (auto& sink : sinks_) sink->Write(record);
}

void DebugLogger::Dispatch(const LogEvent& event, const WideText& message) {
  if (dropMode_) {
    LogRecord record{event.localTime, event.threadId, event.level, message,
                     event.eventId,   noSource_,      event.fileHead, event.sinkNotice};
    sinks_[kLogFileSink]->Write(record);
    return;
  }
  LogRecord record{event.localTime, event.threadId, event.level, message,
                   event.eventId,   event.source,   event.fileHead, event.sinkNotice};
  // Most records are details that only the log file takes: the other sinks
  // are not called for them. The logging thread of a survey of 100,000 users
  // took 185 M instructions against 213 M calling every sink (callgrind,
  // bench/results/2026-12-18-log-path-instructions.txt, sink-levels).
  for (int slot = 0; slot < kSinkCount; ++slot) {
    if (PassesThreshold(event.level, highestLevels_[slot])) sinks_[slot]->Write(record);
  }
  // Said once, where the lines go on: the queue may already be closed.
  int error = 0;
  if (consoleSink_ && consoleSink_->TakeLoss(&error)) {
    const std::string text = "The console (standard output) was lost (" + os::ErrorText(error) +
                             "); the run goes on and writes its lines to the log file only";
    Notice(1, text.c_str(), event.localTime);
  }
}

void DebugLogger::HandleDayChange() {
  if (!fileSink_) return;
  os::SystemTime now = clock_();
  if (LocalDaySeconds(now) != LocalDaySeconds(fileSink_->LogFileDay())) {
    fileSink_->Reopen();  // the new opening arms the timer for the next midnight
    return;
  }
  // Fired early (the clock was set back): arm it again for the coming midnight.
  midnight_.SetInterval(MillisecondsToDayChange(clock_()));
  ScheduleTimer(&midnight_);
}

DebugLogger& Logger() {
  static DebugLogger logger;
  return logger;
}

namespace {

// `logFilePath`, when given, replaces the settings' log file name.
bool StartLoggerWith(const LoggerSettings& settings, const std::string* logFilePath) {
  DebugLogger& logger = Logger();
  LoggerConfig& config = logger.MutableConfig();
  // The console keeps its level unless the settings give a valid one.
  const int32_t consoleLevel = config.ConsoleLogLevel;
  static_cast<LoggerChoices&>(config) = settings;
  config.ConsoleLogLevel = consoleLevel;
  config.applicationName = settings.applicationName.get();
  config.DebugLogFile = logFilePath != nullptr ? *logFilePath : std::string(settings.DebugLogFile.get());
  config.SysLogHost = settings.SysLogHost.get();
  if (settings.ConsoleLogLevel >= 0 && settings.ConsoleLogLevel <= 15) {
    config.ConsoleLogLevel = settings.ConsoleLogLevel;
    config.ConsoleLogEnabled = true;
  }

  logger.StartedEvent().Reset();
  logger.Queue().Open();
  logger.ClearLogFileFailure();
  if (!logger.Start()) return false;
  // Opening the sinks (a blocking syslog connect included) may take any
  // time; give up only when the thread ends without having opened them.
  while (logger.StartedEvent().IsSet() != 1) {
    if (!logger.IsRunning()) return logger.StartedEvent().IsSet() == 1 && logger.Queue().IsRunning();
    logger.StartedEvent().Wait(kStartPollMs);
  }
  return true;
}

}  // namespace

bool StartLogger(const LoggerSettings& settings) { return StartLoggerWith(settings, nullptr); }

bool StartLogger(const LoggerSettings& settings, os::FilePtr logFile, const std::string& absolutePath) {
  Logger().HandOverLogFile(std::move(logFile));
  return StartLoggerWith(settings, &absolutePath);
}

void StopLogger() { Logger().Stop(); }

bool LogFileFailed() { return Logger().LogFileFailed(); }
