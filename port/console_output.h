// Text for a console. A Windows console shows Unicode when it is handed
// Unicode, while its byte interface takes the OEM code page rather than the
// program's ANSI one; redirected output stays bytes in the ANSI code page.
// Any thread may call; one thread per stream at a time.
#pragma once

#include <cstdio>
#include <string_view>

namespace os {

// When `stream` is a Windows console: flushes it and writes `text` there as
// Unicode, true when that was done. False for every other stream (a file, a
// pipe, any stream on POSIX systems), which takes the narrow text instead.
bool WriteConsoleUnicode(FILE* stream, std::u16string_view text);

}  // namespace os
