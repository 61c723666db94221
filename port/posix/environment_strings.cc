/*
 * Replaces %NAME% references with environment values; both ExpandEnvironmentInto forms go through
 * ExpandEnvironmentText and copy the result into the caller's buffer.
 */
#include "port/environment_strings.h"

#include <cstdlib>
#include <cstring>

#include "port/code_page.h"

namespace os {

std::string ExpandEnvironmentText(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : getenv(name.c_str());
    if (value) {
      out += value;
      i = close + 1;
    } else {
      // Left as written; the closing '%' may open the next reference.
      out.append(text, open, close - open);
      // With A unset and B set to "x", "%A%B%" copies "%A", resumes at the second '%' and ends as
      // "%Ax".
      i = close;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

uint32_t ExpandEnvironmentInto(const char* source, char* target, uint32_t size) {
  if (!source) return 0;
  std::string expanded = ExpandEnvironmentText(source);
  uint32_t needed = static_cast<uint32_t>(expanded.size() + 1);
  // The count includes the terminator and is returned whether or not the copy happens: a result
  // above `size` means the target was left untouched, and a null target just asks for the size.
  if (target && size >= needed) std::memcpy(target, expanded.c_str(), needed);
  return needed;
}

uint32_t ExpandEnvironmentInto(const char16_t* source, char16_t* target, uint32_t size) {
  if (!source) return 0;
  // Environment values are narrow text in the ANSI code page.
  std::u16string expanded = AnsiToUtf16(ExpandEnvironmentText(Utf16ToAnsi(source)));
  uint32_t needed = static_cast<uint32_t>(expanded.size() + 1);
  // `size` and the result count UTF-16 units, not bytes, hence the factor.
  if (target && size >= needed) std::memcpy(target, expanded.c_str(), needed * sizeof(char16_t));
  return needed;
}

}  // namespace os
