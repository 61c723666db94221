// The program's main flow: banner, command line, logger, settings,
// connection, servers one after the other, and the summary.
#pragma once

#include <string>

#include "port/clock.h"

// Runs the whole program; returns the exit code (0 done, 1 command line
// refused or help shown). Failures after the logger started end the process
// through FatalExit instead.
int RunProgram(int argc, char** argv);

// The log file name for `start` with counter `n`.
std::string LogFileName(const os::SystemTime& start, int n);

// Takes the first log file name for `start` that no file or directory in the
// current directory holds, and creates the file empty so that no other run
// can take it before the logger opens it.
std::string ReserveLogFileName(const os::SystemTime& start);
