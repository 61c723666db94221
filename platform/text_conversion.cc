/*
 * Converts zero-terminated text between narrow and UTF-16 forms and wipes its own copies when they
 * are let go. NarrowToWide and WideToNarrow empty the holder, convert through the 1252 table or
 * the locale codec, and let Deliver give the result to one owner. The remaining string forms pass
 * straight to the codec.
 */
#include "platform/text_conversion.h"

#include <cstring>
#include <new>
#include <string>

#include "port/code_page.h"
#include "port/secure_memory.h"
#include "port/utf_codec.h"

namespace {

constexpr size_t kMaxChars = size_t{1} << 30;

template <typename Char>
size_t Length(const Char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename Char>
void WipeText(Char* text, size_t count) {
  os::WipeMemory(text, count * sizeof(Char));
}

// Gives null when memory runs out. The array form of new matches the delete[] in Release and
// FreeConvertedText.
template <typename Char>
Char* HeapCopy(const std::basic_string<Char>& s) {
  Char* p = new (std::nothrow) Char[s.size() + 1];
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(Char));
  p[s.size()] = 0;
  return p;
}

// Exactly one side gets the result: the caller's slot or the holder. The holder must have been
// released before, or its old text would be lost.
template <typename Char>
void Deliver(ConversionHolder<Char>& holder, Char* result, Char** out) {
  if (out) {
    *out = result;
  } else {
    holder.text = result;
    holder.owned = result != nullptr;
  }
}

}  // namespace

template <typename Char>
void ConversionHolder<Char>::Release() {
  if (text) {
    // Text that is not owned is overwritten too, just not freed, so it must be writable.
    WipeText(text, Length(text));
    if (owned) delete[] text;
  }
  text = nullptr;
  owned = false;
}

// Release is defined in this source file, so each character type in use needs its instantiation
// here.
template struct ConversionHolder<char16_t>;
template struct ConversionHolder<char>;

void FreeConvertedText(char16_t* text) {
  if (!text) return;
  WipeText(text, Length(text));
  delete[] text;
}

void FreeConvertedText(char* text) {
  if (!text) return;
  WipeText(text, Length(text));
  delete[] text;
}

void NarrowToWide(WideHolder& holder, const char* text, bool windows1252, char16_t** out) {
  // Runs before `text` is read, so `text` must not point into this holder.
  holder.Release();
  if (out) *out = nullptr;
  if (!text) return;
  size_t n = Length(text);
  if (n + 1 >= kMaxChars) return;
  if (windows1252) {
    char16_t* result = new (std::nothrow) char16_t[n + 1];
    if (!result) return;
    // Running to n inclusive sends the terminator through the table as well.
    for (size_t i = 0; i <= n; ++i) result[i] = os::Cp1252ToUtf16(static_cast<uint8_t>(text[i]));
    Deliver(holder, result, out);
    return;
  }
  std::u16string w;
  os::LocaleToUtf16Into(text, n, w);
  Deliver(holder, HeapCopy(w), out);
  // HeapCopy made a second copy, so this one is wiped as well.
  os::WipeString(w);
}

void WideToNarrow(NarrowHolder& holder, const char16_t* text, bool windows1252, char** out) {
  holder.Release();
  if (out) *out = nullptr;
  if (!text) return;
  size_t n = Length(text);
  if (n + 1 >= kMaxChars) return;
  if (windows1252) {
    char* result = new (std::nothrow) char[n + 1];
    if (!result) return;
    for (size_t i = 0; i <= n; ++i) result[i] = os::Utf16ToCp1252(text[i]);
    Deliver(holder, result, out);
    return;
  }
  std::string s;
  os::Utf16ToLocaleInto(text, n, s);
  Deliver(holder, HeapCopy(s), out);
  os::WipeString(s);
}

bool NeedsUnicode(const char16_t* text, size_t length) {
  if (!text) return false;
  if (length == 0) length = Length(text);
  for (size_t i = 0; i < length; ++i) {
    char16_t u = text[i];
    // The high-byte test keeps a real question mark (0x3F) from counting as a failure. The euro
    // sign, U+20AC, gets past that test but has a place in Windows-1252, so it does not need
    // Unicode.
    if ((u & 0xFF00) != 0 && os::Utf16ToCp1252(u) == '?') return true;
  }
  return false;
}

uint32_t AnsiCodePage() { return os::AnsiCodePage(); }

bool AnsiIs1252() { return os::AnsiIs1252(); }

void AnsiToWideInto(const char* text, size_t length, std::u16string& out) { os::AnsiToUtf16Into(text, length, out); }

std::u16string AnsiToWide(const char* text, size_t length) { return os::AnsiToUtf16(std::string_view(text, length)); }

std::u16string AnsiToWide(const std::string& text) { return os::AnsiToUtf16(text); }

void WideToAnsiInto(const char16_t* text, size_t length, std::string& out) { os::Utf16ToAnsiInto(text, length, out); }

std::string WideToAnsi(const std::u16string& text) { return os::Utf16ToAnsi(text); }

std::u16string Utf8ToWide(const std::string& text) { return os::Utf8ToUtf16(text); }

std::string WideToUtf8(const std::u16string& text) { return os::Utf16ToUtf8(text); }

void WideToUtf8Into(const char16_t* text, size_t length, std::string& out) { os::Utf16ToUtf8Into(text, length, out); }

size_t WideLength(const char16_t* text) { return text ? Length(text) : 0; }
