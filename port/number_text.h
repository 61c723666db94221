// Number text: decimal and upper-case hex digits of unsigned values, written
// into the caller's buffer or appended to the caller's string, with nothing
// allocated beyond what an append needs. Pure computation, the same on every
// platform; any thread may call.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// The most digits a 64-bit value takes.
constexpr size_t kMostDecimalDigits = 20;
constexpr size_t kMostHexDigits = 16;

namespace number_text_detail {

// Moves the `end - out` digits at `out` right to end at out + width, with
// zeros before them; returns the end of the digits.
inline char* PadTo(char* out, char* end, int width) {
  const int count = static_cast<int>(end - out);
  if (count >= width) return end;
  char* const padded = out + width;
  for (char* to = padded; end > out;) *--to = *--end;
  for (int i = 0; i < width - count; ++i) out[i] = '0';
  return padded;
}

}  // namespace number_text_detail

// Writes `value` in decimal at `out`, zero-padded to at least `width` digits
// (printf's "%0*llu"), and returns the end of what it wrote. `out` has room
// for the larger of `width` and kMostDecimalDigits characters.
// Inline, as are PutHex's, since each line of the log file writes its
// prefix with them: the digits go straight to `out`, moved only when padded.
inline char* PutDecimal(char* out, uint64_t value, int width = 0) {
  return number_text_detail::PadTo(out, std::to_chars(out, out + kMostDecimalDigits, value).ptr, width);
}
// The same in upper-case hex ("%0*llX"); room for the larger of `width` and
// kMostHexDigits characters.
inline char* PutHex(char* out, uint64_t value, int width = 0) {
  char* const end = std::to_chars(out, out + kMostHexDigits, value, 16).ptr;
  // to_chars writes lower-case letters; the system's texts show upper case.
  for (char* p = out; p < end; ++p) {
    if (*p >= 'a') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return number_text_detail::PadTo(out, end, width);
}
// Two upper-case hex digits for each of `count` bytes ({0x0A, 0x1B} writes
// "0A1B"); room for 2 * count characters.
char* PutHexBytes(char* out, const uint8_t* bytes, size_t count);

// Appending forms of PutHex and PutHexBytes; the UTF-16 one widens the digits.
void AppendHex(std::string& out, uint64_t value, int width = 0);
void AppendHex(std::u16string& out, uint64_t value, int width = 0);
void AppendHexBytes(std::string& out, const uint8_t* bytes, size_t count);

}  // namespace os
