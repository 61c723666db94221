/*
 * Replaces %NAME% references with values from the process environment, either as a new string or
 * into the caller's buffer.
 */
#include "port/environment_strings.h"

#include <windows.h>

#include <vector>

namespace os {

std::string ExpandEnvironmentText(const std::string& text) {
  DWORD needed = ::ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::vector<char> buffer(needed);
  DWORD written = ::ExpandEnvironmentStringsA(text.c_str(), buffer.data(), needed);
  // A count above the measured one means the value grew between the two calls; the text is then
  // returned unexpanded.
  if (written == 0 || written > needed) return text;
  return std::string(buffer.data());
}

uint32_t ExpandEnvironmentInto(const char* source, char* target, uint32_t size) {
  if (source == nullptr) return 0;
  // Without a target the size passed is 0, so the call only reports the room needed.
  return ::ExpandEnvironmentStringsA(source, target, target != nullptr ? size : 0);
}

uint32_t ExpandEnvironmentInto(const char16_t* source, char16_t* target, uint32_t size) {
  if (source == nullptr) return 0;
  return ::ExpandEnvironmentStringsW(reinterpret_cast<const wchar_t*>(source), reinterpret_cast<wchar_t*>(target),
                                     target != nullptr ? size : 0);
}

}  // namespace os
