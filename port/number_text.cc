#include "port/number_text.h"

#include <cstring>

namespace os {

namespace {

// The two digits of every byte, in order: one load and one store per byte
// where a table per nibble took two of each and the shifts. Every stored
// patch record of a survey is logged in hexadecimal: 19.2 M instructions
// against 28.5 M for those of 100,000 users (callgrind,
// bench/results/2026-12-18-helper-instructions.txt).
struct HexPairs {
  char digits[512];
  constexpr HexPairs() : digits() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      digits[2 * b] = kDigits[b >> 4];
      digits[2 * b + 1] = kDigits[b & 0x0F];
    }
  }
};
constexpr HexPairs kHexPairs;

}  // namespace

char* PutHexBytes(char* out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i, out += 2) std::memcpy(out, &kHexPairs.digits[2 * bytes[i]], 2);
  return out;
}

void AppendHex(std::string& out, uint64_t value, int width) {
  char digits[kMostHexDigits];
  const size_t count = static_cast<size_t>(PutHex(digits, value) - digits);
  if (width > static_cast<int>(count)) out.append(static_cast<size_t>(width) - count, '0');
  out.append(digits, count);
}

void AppendHex(std::u16string& out, uint64_t value, int width) {
  char digits[kMostHexDigits];
  const size_t count = static_cast<size_t>(PutHex(digits, value) - digits);
  if (width > static_cast<int>(count)) out.append(static_cast<size_t>(width) - count, u'0');
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(digits[i]));
}

void AppendHexBytes(std::string& out, const uint8_t* bytes, size_t count) {
  const size_t at = out.size();
  out.resize(at + 2 * count);
  PutHexBytes(&out[at], bytes, count);
}

}  // namespace os
