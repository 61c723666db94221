#include "port/number_text.h"

#include <charconv>
#include <cstring>

namespace os {

namespace {

// Zeros up to `width`, then the `count` digits at `digits`.
char* PutPadded(char* out, const char* digits, size_t count, int width) {
  for (int i = static_cast<int>(count); i < width; ++i) *out++ = '0';
  std::memcpy(out, digits, count);
  return out + count;
}

}  // namespace

char* PutDecimal(char* out, uint64_t value, int width) {
  char digits[kMostDecimalDigits];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return PutPadded(out, digits, static_cast<size_t>(end - digits), width);
}

char* PutHex(char* out, uint64_t value, int width) {
  char digits[kMostHexDigits];
  char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  // to_chars writes lower-case letters; the system's texts show upper case.
  for (char* p = digits; p < end; ++p) {
    if (*p >= 'a') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return PutPadded(out, digits, static_cast<size_t>(end - digits), width);
}

char* PutHexBytes(char* out, const uint8_t* bytes, size_t count) {
  // A table per nibble rather than to_chars per byte: a byte run is a
  // stored blob of many kilobytes, and every byte takes exactly two digits.
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    *out++ = kDigits[bytes[i] >> 4];
    *out++ = kDigits[bytes[i] & 0x0F];
  }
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
