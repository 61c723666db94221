#include "port/number_text.h"

namespace os {

char* PutHexBytes(char* out, const uint8_t* bytes, size_t count) {
  // A table per nibble rather than to_chars per byte: every byte takes
  // exactly two digits, and a run may be a whole stored record.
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
