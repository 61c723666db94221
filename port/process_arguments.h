// The command line the system keeps for the process, which other users'
// tools (process lists, management queries) read while it runs. Main thread
// only.
#pragma once

#include <string>
#include <vector>

namespace os {

// Blanks the arguments `indexes` (0 is the program) wherever the system and the C
// run-time keep the process's command line apart from the argument vector
// handed to main, which the caller wipes itself. On POSIX systems that
// vector is the command line the system shows, so nothing else is kept.
// False when some copy lacked one of them.
bool HideProcessArguments(const std::vector<int>& indexes);

// Argument `index` as typed, in UTF-16: on Windows read from the system's
// wide command line, where no character is lost to the ANSI code page of the
// argument vector; elsewhere (and when the index is out of range) `narrow`,
// the argument vector's text, converted.
std::u16string ProcessArgumentText(int index, const char* narrow);

}  // namespace os
