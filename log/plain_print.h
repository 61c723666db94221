// The logger's own printer of plain formats: text and %s, %d, %i, %u, %ld,
// %li, %lu and %% only, which are nearly every log call's, printed without
// the C library's general machinery. Any thread may call.
#pragma once

#include <cstdarg>
#include <cstddef>

// Prints what vsnprintf would print into `buf`: at most size - 1 bytes and a
// terminator. Returns the print's whole length (at most INT_MAX), or -2, with
// `args` not consumed, when the format is not plain.
int PrintPlain(char* buf, size_t size, const char* format, va_list args);
