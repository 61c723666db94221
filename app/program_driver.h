// The program's main flow: banner, command line, logger, settings,
// connection, servers one after the other, and the summary.
#pragma once

#include <string>

#include "port/clock.h"
#include "port/file_system.h"

// Runs the whole program; returns the exit code 1 when the command line was
// refused or help was shown. Once the logger has started the run ends
// through EndRun with one of the codes of app/fatal_exit.h.
int RunProgram(int argc, char** argv);

// The log file name for `start` with counter `n`.
std::string LogFileName(const os::SystemTime& start, int n);

// Takes the first log file name for `start` that no file, directory or link
// in the current directory holds and creates the file empty and exclusively;
// the logger then writes through the open file, so nothing put in its place
// by name can receive the log.
os::NumberedFile ReserveLogFile(const os::SystemTime& start);
