/*
 * Converts narrow text to and from UTF-16 one unit per byte when the ANSI code page is 1252, and
 * hands any other code page to the locale converters. The string-returning forms wrap the Into
 * forms, which try a plain ASCII path before going through the table unit by unit.
 */
#include "port/code_page.h"

#include "port/ascii.h"

namespace os {

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the five undefined bytes map to U+FFFD.
constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

// Byte 0x80 takes entry 0, U+20AC; byte 0x41 lies outside the table and returns as 0x41.
char16_t Cp1252ToUtf16(uint8_t b) { return b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b; }

char Utf16ToCp1252(char16_t u) {
  if ((u & 0xFF00) == 0) return static_cast<char>(u);
  // The index found is the offset from 0x80: U+2122 is entry 25, so it becomes byte 0x99.
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == u) return static_cast<char>(0x80 + i);
  }
  return '?';
}

void AnsiToUtf16Into(const char* text, size_t length, std::u16string& out) {
  if (AnsiIs1252()) {
    out.resize(length);
    if (IsAscii(text, length)) {
      WidenAscii(text, length, out.data());
      return;
    }
    for (size_t i = 0; i < length; ++i) out[i] = Cp1252ToUtf16(static_cast<uint8_t>(text[i]));
    return;
  }
  LocaleToUtf16Into(text, length, out);
}

void Utf16ToAnsiInto(const char16_t* text, size_t length, std::string& out) {
  if (AnsiIs1252()) {
    out.resize(length);
    if (IsAscii(text, length)) {
      NarrowAscii(text, length, out.data());
      return;
    }
    // Units are converted singly, so a surrogate pair becomes two question marks.
    for (size_t i = 0; i < length; ++i) out[i] = Utf16ToCp1252(text[i]);
    return;
  }
  Utf16ToLocaleInto(text, length, out);
}

std::u16string AnsiToUtf16(std::string_view text) {
  std::u16string out;
  AnsiToUtf16Into(text.data(), text.size(), out);
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  Utf16ToAnsiInto(text.data(), text.size(), out);
  return out;
}

}  // namespace os
