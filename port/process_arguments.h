// The command line the system keeps for the process, which other users'
// tools (process lists, management queries) read while it runs. Main thread
// only.
#pragma once

#include <vector>

namespace os {

// Blanks the arguments `indexes` (0 is the program) wherever the system and the C
// run-time keep the process's command line apart from the argument vector
// handed to main, which the caller wipes itself. On POSIX systems that
// vector is the command line the system shows, so nothing else is kept.
// False when some copy lacked one of them.
bool HideProcessArguments(const std::vector<int>& indexes);

}  // namespace os
