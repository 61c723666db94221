/*
 * Ends a run once the logger is going. EndRun stops the logger before it asks whether the log file
 * failed, then settles the code and exits. EndRunIfStopRequested logs its line first, so that
 * stopping the logger still writes it.
 */
#include "app/fatal_exit.h"

#include <cstdio>
#include <cstdlib>

#include "app/run_timings.h"
#include "log/console_sink.h"
#include "log/debug_logger.h"
#include "log/log_message.h"
#include "port/console_status.h"
#include "port/stop_signals.h"

namespace {

const char* SignalName(int signal) {
  switch (signal) {
    case os::kSignalHangUp:
      return "hang-up";
    case os::kSignalInterrupt:
      return "interrupt";
    case os::kSignalTerminate:
      return "terminate";
    default:
      return "stop";
  }
}

}  // namespace

void EndRun(int code) {
  os::ClearStatusLine();
  {
    RunTimings::Span span(RunTimings::kLogDrain);
    StopLogger();
  }
  RunTimings::Instance().Print();
  if (LogFileFailed()) {
    std::fprintf(stderr, "The log file could not be opened or written in full; its record of this run is "
                         "incomplete.\n");
    // Only 0 and 2 become 3; a fatal or signal code stays as it is.
    if (code == kExitDone || code == kExitSyncFailed) code = kExitOutputFailed;
  }
  if (ConsoleOutputLost() && (code == kExitDone || code == kExitSyncFailed)) code = kExitOutputFailed;
  std::fflush(nullptr);
  // std::exit does not unwind the stack, so the callers' local objects are not destroyed.
  std::exit(code);
}

void FatalExit() { EndRun(kExitFatal); }

void EndRunIfStopRequested() {
  const int signal = os::StopRequest();
  if (signal == 0) return;
  LogMessage(1, "Run interrupted by the %s signal (%d) before it was complete", SignalName(signal), signal);
  EndRun(kExitSignalBase + signal);
}
