// ASCII letter-case helpers for names that the system compares without
// regard to case (registry names, field names, option words). Bytes outside
// ASCII compare exactly, so the answer never depends on the locale.
#pragma once

#include <cstddef>
#include <string_view>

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
inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) { return AsciiEqualNoCase<char>(a, b); }
inline bool AsciiEqualNoCase(std::u16string_view a, std::u16string_view b) {
  return AsciiEqualNoCase<char16_t>(a, b);
}

}  // namespace os
