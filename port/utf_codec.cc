#include "port/utf_codec.h"

#include <cstdint>

namespace os {
namespace {

// Decodes one well-formed sequence at `s` into `c`; returns its length, or 0
// when the bytes there are not a well-formed sequence (or end too early).
int DecodeOne(const uint8_t* s, const uint8_t* end, uint32_t* c) {
  uint8_t b = *s;
  int trail = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
  if (trail >= end - s) return 0;
  if (trail > 3 || (b >= 0x80 && b <= 0xC1) || b > 0xF4) return 0;
  for (int i = 1; i <= trail; ++i) {
    uint8_t t = s[i];
    if (t < 0x80 || t > 0xBF) return 0;
    if (i == 1 && ((b == 0xE0 && t < 0xA0) || (b == 0xF0 && t < 0x90) || (b == 0xF4 && t > 0x8F))) return 0;
  }
  uint32_t value = trail == 0 ? b : b & (0x3F >> trail);
  for (int i = 1; i <= trail; ++i) value = (value << 6) | (s[i] & 0x3F);
  // Encoded surrogates are ill-formed in UTF-8.
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  *c = value;
  return trail + 1;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = s + text.size();
  while (s < end) {
    if (*s < 0x80) {
      out.push_back(static_cast<char16_t>(*s++));
      continue;
    }
    uint32_t c = 0;
    int length = DecodeOne(s, end, &c);
    if (length > 0) {
      if (c <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(c));
      } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      }
      s += length;
      continue;
    }
    // Skip one ill-formed subpart: the lead byte plus any fitting trail bytes.
    out.push_back(0xFFFD);
    uint8_t b = *s++;
    int trail = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    for (int i = 0; i < trail && s < end && *s >= lo && *s <= hi; ++i) {
      ++s;
      lo = 0x80;
      hi = 0xBF;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t length = text.size();
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace os
