// ASCII letter-case helpers for names that the system compares without
// regard to case (registry names, field names, option words). Bytes outside
// ASCII compare exactly, so the answer never depends on the locale.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Equal apart from the case of ASCII letters.
template <typename Char>
constexpr bool AsciiEqualNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
// True when every unit of the text is ASCII. Branch-free, so that the
// compiler checks many units at a time: the texts that pass through the row
// and log paths are short and nearly always ASCII.
inline bool IsAscii(const char16_t* text, size_t length) {
  char16_t high = 0;
  for (size_t i = 0; i < length; ++i) high = static_cast<char16_t>(high | text[i]);
  return high < 0x80;
}
inline bool IsAscii(const char* text, size_t length) {
  unsigned char high = 0;
  for (size_t i = 0; i < length; ++i) high = static_cast<unsigned char>(high | static_cast<unsigned char>(text[i]));
  return high < 0x80;
}

// True when every unit is ASCII and none is NUL: text that a code page
// keeping ASCII passes on as it is, with nothing cut at a NUL.
// The wrap-around of the subtraction sends NUL past 0x7E with the units from
// 0x80 up, so one comparison per unit tells both.
inline bool IsPlainAscii(const char16_t* text, size_t length) {
  char16_t found = 0;
  for (size_t i = 0; i < length; ++i) {
    found = static_cast<char16_t>(found | static_cast<char16_t>(static_cast<char16_t>(text[i] - 1) >= 0x7F));
  }
  return found == 0;
}
inline bool IsPlainAscii(const char* text, size_t length) {
  unsigned char found = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<unsigned char>(text[i]);
    found = static_cast<unsigned char>(found | static_cast<unsigned char>(static_cast<unsigned char>(unit - 1) >= 0x7F));
  }
  return found == 0;
}

// True when every byte is printable ASCII or a tab: text that widens unit
// for unit and needs no escapes in a log line. The wrap-around of the
// subtraction puts NUL to 0x1F and 0x7F upwards past 0x5E.
inline bool IsPrintableAscii(const char* text, size_t length) {
#if defined(__SSE2__)
  // Sixteen bytes a step, the tail taken as the last sixteen again: every
  // log line passes through here. Putting the plain lines of a survey of
  // 100,000 users in place took 79 M instructions of its own with the byte
  // loop, 50 M with this (callgrind,
  // bench/results/2026-12-18-helper-instructions.txt).
  if (length >= 16) {
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i tab = _mm_set1_epi8('\t');
    __m128i found = _mm_setzero_si128();
    auto step = [&](size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      // Signed: the bytes from 0x80 up count as below the space.
      const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del));
      found = _mm_or_si128(found, _mm_andnot_si128(_mm_cmpeq_epi8(bytes, tab), bad));
    };
    size_t at = 0;
    for (; at + 16 <= length; at += 16) step(at);
    if (at < length) step(length - 16);
    return _mm_movemask_epi8(found) == 0;
  }
#endif
  unsigned char found = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    found = static_cast<unsigned char>(
        found | static_cast<unsigned char>(static_cast<unsigned char>(static_cast<unsigned char>(b - 0x20) > 0x5E) &
                                           static_cast<unsigned char>(b != '\t')));
  }
  return found == 0;
}

// NarrowAscii and IsPlainAscii in one pass: copies every unit narrow into
// `out` (room for `length` bytes, not overlapping `text`) and tells whether
// the text was plain. Eight units a step where the processor has SSE2: the
// texts are short, so a tail is taken as the last eight units again rather
// than one by one.
inline bool NarrowPlainAscii(const char16_t* text, size_t length, char* out) {
#if defined(__SSE2__)
  if (length >= 8) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i top = _mm_set1_epi16(0x7E);
    __m128i found = _mm_setzero_si128();
    auto step = [&](size_t at) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      // NUL wraps round to 0xFFFF: above 0x7E with the units from 0x80 up.
      found = _mm_or_si128(found, _mm_subs_epu16(_mm_sub_epi16(units, one), top));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(units, units));
    };
    size_t at = 0;
    for (; at + 8 <= length; at += 8) step(at);
    if (at < length) step(length - 8);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(found, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  char16_t found = 0;
  for (size_t i = 0; i < length; ++i) {
    found = static_cast<char16_t>(found | static_cast<char16_t>(static_cast<char16_t>(text[i] - 1) >= 0x7F));
    out[i] = static_cast<char>(text[i]);
  }
  return found == 0;
}

// Copies ASCII text unit for unit between the two widths.
inline void NarrowAscii(const char16_t* text, size_t length, char* out) {
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(text[i]);
}
inline void WidenAscii(const char* text, size_t length, char16_t* out) {
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) { return AsciiEqualNoCase<char>(a, b); }
inline bool AsciiEqualNoCase(std::u16string_view a, std::u16string_view b) {
  return AsciiEqualNoCase<char16_t>(a, b);
}

}  // namespace os
