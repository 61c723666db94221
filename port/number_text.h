// Number text: decimal and upper-case hex digits of unsigned values, written
// into the caller's buffer or appended to the caller's string, with nothing
// allocated beyond what an append needs. Pure computation, the same on every
// platform; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// The most digits a 64-bit value takes.
constexpr size_t kMostDecimalDigits = 20;
constexpr size_t kMostHexDigits = 16;

// Writes `value` in decimal at `out`, zero-padded to at least `width` digits
// (printf's "%0*llu"), and returns the end of what it wrote. `out` has room
// for the larger of `width` and kMostDecimalDigits characters.
char* PutDecimal(char* out, uint64_t value, int width = 0);
// The same in upper-case hex ("%0*llX"); room for the larger of `width` and
// kMostHexDigits characters.
char* PutHex(char* out, uint64_t value, int width = 0);
// Two upper-case hex digits for each of `count` bytes ({0x0A, 0x1B} writes
// "0A1B"); room for 2 * count characters.
char* PutHexBytes(char* out, const uint8_t* bytes, size_t count);

// Appending forms of PutHex and PutHexBytes; the UTF-16 one widens the digits.
void AppendHex(std::string& out, uint64_t value, int width = 0);
void AppendHex(std::u16string& out, uint64_t value, int width = 0);
void AppendHexBytes(std::string& out, const uint8_t* bytes, size_t count);

}  // namespace os
