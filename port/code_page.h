// Narrow text in the system's code page: which code page stands for the ANSI
// code page, the Windows-1252 table, and conversion between narrow text and
// UTF-16 through the locale's character set. Any thread may call; the code
// page is read once, during static initialisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// The code page that stands for the system's ANSI code page: 65001 for UTF-8
// (and for the C locale), 1252, or 0 for another character set, converted
// through the platform's converter.
uint32_t AnsiCodePage();

// Whether the ANSI code page is 1252.
bool AnsiIs1252();

// The Windows-1252 table: bytes 0x80 to 0x9F map to their characters (the
// five undefined ones to U+FFFD), every other byte to itself.
char16_t Cp1252ToUtf16(uint8_t byte);
// '?' for a character that the table does not hold.
char Utf16ToCp1252(char16_t unit);

// Through the locale's character set, never the 1252 table: UTF-8 unless the
// code page is 0. An unconvertible unit becomes U+FFFD (to UTF-16) or '?'.
void LocaleToUtf16Into(const char* text, size_t length, std::u16string& out);
void Utf16ToLocaleInto(const char16_t* text, size_t length, std::string& out);

// Through the ANSI code page: the 1252 table exactly when AnsiIs1252,
// otherwise as the locale's character set. `out` is replaced, its buffer reused.
void AnsiToUtf16Into(const char* text, size_t length, std::u16string& out);
void Utf16ToAnsiInto(const char16_t* text, size_t length, std::string& out);
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace os
