// The UTF-8 <-> UTF-16 codec: pure computation, the same on every platform.
// Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

enum ConversionResult : int {
  kConversionOk = 0,
  kSourceExhausted = 1,  // the source ends inside a character
  kTargetExhausted = 2,  // no room for the next character
  kSourceIllegal = 3,    // an illegal sequence at the source position
};

// Step-wise forms: both advance *source and *target to where conversion
// stopped. Lenient conversion passes surrogate code points on instead of
// stopping at them as illegal.
ConversionResult Utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target, char16_t* targetEnd,
                             bool lenient);
ConversionResult Utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target, uint8_t* targetEnd,
                             bool lenient);

// The well-formed UTF-8 sequence that starts at text[at] (at < text.size()):
// its length, 1 to 4, with its code point in *codePoint; 0 when the bytes
// there are none (a stray trail byte, a lead byte that no character starts
// with, a sequence cut short, an overlong form, a surrogate or a value past
// U+10FFFF), with *codePoint untouched.
size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t* codePoint);

// Whole texts: each maximal ill-formed UTF-8 subpart becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same into `out`, replacing its content and reusing its buffer.
void Utf8ToUtf16Into(const char* text, size_t length, std::u16string& out);
void Utf16ToUtf8Into(const char16_t* text, size_t length, std::string& out);

}  // namespace os
