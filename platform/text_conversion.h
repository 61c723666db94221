// Conversion between narrow text and UTF-16 text: through the ANSI code page
// or the built-in Windows-1252 table, and between UTF-8 and UTF-16. The codec
// and the code page themselves live in port/utf_codec.h and port/code_page.h;
// these are the forms the rest of the system uses. Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Owns (or not) one converted, zero-terminated text. Release overwrites the
// text with zeros before it is freed.
template <typename Char>
struct ConversionHolder {
  bool owned = false;
  Char* text = nullptr;

  ConversionHolder() = default;
  ConversionHolder(const ConversionHolder&) = delete;
  ConversionHolder& operator=(const ConversionHolder&) = delete;
  ~ConversionHolder() { Release(); }
  void Release();
};

using WideHolder = ConversionHolder<char16_t>;
using NarrowHolder = ConversionHolder<char>;

// Frees a text handed out through an `out` slot, zeroing it first.
void FreeConvertedText(char16_t* text);
void FreeConvertedText(char* text);

// Converts `text` with its terminator. With `out`, the caller receives a new
// heap text (free it with FreeConvertedText) and the holder stays empty.
// A null text, or one of 2^30 or more characters, gives no result.
void NarrowToWide(WideHolder& holder, const char* text, bool windows1252, char16_t** out = nullptr);
void WideToNarrow(NarrowHolder& holder, const char16_t* text, bool windows1252, char** out = nullptr);

// True when one of the first `length` units (0: up to the terminator) cannot
// be written in Windows-1252.
bool NeedsUnicode(const char16_t* text, size_t length);

// The code page that stands for the system's ANSI code page (see
// os::AnsiCodePage): 65001, 1252, or 0 for conversion through iconv.
uint32_t AnsiCodePage();

// Set once at start-up: whether the ANSI code page is 1252.
bool AnsiIs1252();

// Convenience forms over the holders, choosing the mode by the system rule
// (the Windows-1252 table exactly when the ANSI code page is 1252).
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
std::u16string AnsiToWide(const char* text, size_t length);
// The same into `out`, replacing its content and reusing its buffer.
void AnsiToWideInto(const char* text, size_t length, std::u16string& out);
void WideToAnsiInto(const char16_t* text, size_t length, std::string& out);

// Plain UTF-8 <-> UTF-16, lenient, invalid input replaced by U+FFFD.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
// The same into `out`, replacing its content; a lone surrogate becomes U+FFFD.
void WideToUtf8Into(const char16_t* text, size_t length, std::string& out);

// Length of a zero-terminated UTF-16 text.
size_t WideLength(const char16_t* text);
