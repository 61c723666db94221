// Escaping of text that reaches a log line or the console, so that every
// line shown is one line the program wrote: carriage return, line feed and
// every other control character (C0 but tab, DEL, C1) and the line and
// paragraph separators become visible escapes - "\r", "\n", "\xNN" (the code
// point's two hexadecimal digits), "\u2028", "\u2029". Backslashes stay as
// they are. Any thread may call.
#pragma once

#include <string>

// Whether the wide text holds anything to escape.
bool HasControls(const std::u16string& text);
// Escapes the wide text in place.
void EscapeControls(std::u16string& text);
// The same for narrow text in the ANSI code page; when that is UTF-8, a byte
// that does not belong to a well-formed sequence becomes "\xNN" as well.
std::string EscapeControls(const std::string& text);
