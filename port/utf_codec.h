// Plain conversion between UTF-8 and UTF-16, independent of the locale.
// Any thread may call.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Each maximal ill-formed subsequence of the input becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace os
