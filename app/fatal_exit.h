// How a run ends once the logger has started: the exit codes, the end after a
// failure (FatalExit), the end on a request to stop, and the ordinary end.
// Main thread only.
#pragma once

// Exit codes. 0, 1 and 255 (-1) keep their meaning; the others say that a
// run went through but its results are not all there.
constexpr int kExitDone = 0;           // every selected server was processed
constexpr int kExitCommandLine = 1;    // command line refused or help shown; no log file
constexpr int kExitSyncFailed = 2;     // finished, but synchronisation requests failed
constexpr int kExitOutputFailed = 3;   // the log file, a report, the summary page or the console failed
constexpr int kExitFatal = -1;         // a failure after the logger started (255)
constexpr int kExitSignalBase = 128;   // + the number of the signal that stopped the run

// Stops the logger, so that every line handed to it is written, and ends the
// process with `code`. When the log file could not be opened or written, says
// so on the standard error stream and turns a code of 0 or kExitSyncFailed
// into kExitOutputFailed; so does a console that went away (its loss is in
// the log file).
[[noreturn]] void EndRun(int code);

// EndRun(kExitFatal).
[[noreturn]] void FatalExit();

// When a request to stop has come in (interrupt, terminate, hang-up): logs
// it at level 1 and ends the run with 128 + the signal's number. Otherwise
// returns at once.
void EndRunIfStopRequested();
