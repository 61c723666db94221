#include "port/code_page.h"

#include <windows.h>

#include <climits>

namespace os {

namespace {

uint32_t DetectCodePage() {
  const UINT acp = ::GetACP();
  return acp == CP_UTF8 || acp == 1252 ? acp : 0;
}

// Read once during static initialisation, as the rest of the system expects.
const uint32_t g_codePage = DetectCodePage();
const bool g_ansiIs1252 = g_codePage == 1252;

}  // namespace

uint32_t AnsiCodePage() { return g_codePage; }

bool AnsiIs1252() { return g_ansiIs1252; }

// The system's converter with the ANSI code page; an unconvertible
// character becomes U+FFFD one way (the system's own choice) and '?' the other.
void LocaleToUtf16Into(const char* text, size_t length, std::u16string& out) {
  out.clear();
  if (length == 0) return;
  const int inLength = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  int needed = ::MultiByteToWideChar(CP_ACP, 0, text, inLength, nullptr, 0);
  if (needed <= 0) return;
  out.resize(static_cast<size_t>(needed));
  int written = ::MultiByteToWideChar(CP_ACP, 0, text, inLength, reinterpret_cast<wchar_t*>(&out[0]), needed);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
}

void Utf16ToLocaleInto(const char16_t* text, size_t length, std::string& out) {
  out.clear();
  if (length == 0) return;
  const int inLength = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  const auto* wide = reinterpret_cast<const wchar_t*>(text);
  // UTF-8 takes no default character.
  const bool utf8 = ::GetACP() == CP_UTF8;
  const char* defaultChar = utf8 ? nullptr : "?";
  int needed = ::WideCharToMultiByte(CP_ACP, 0, wide, inLength, nullptr, 0, defaultChar, nullptr);
  if (needed <= 0) return;
  out.resize(static_cast<size_t>(needed));
  int written = ::WideCharToMultiByte(CP_ACP, 0, wide, inLength, &out[0], needed, defaultChar, nullptr);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
}

}  // namespace os
