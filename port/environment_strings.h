// Expansion of %NAME% references to environment variables. A reference to a
// variable that is not set stays as written. Any thread may call.
#pragma once

#include <cstdint>
#include <string>

namespace os {

std::string ExpandEnvironmentText(const std::string& text);

// Write at most `size` characters (terminator included) and answer the
// number of characters the whole expansion needs, terminator included;
// 0 on failure. A result above `size` means the text did not fit. Wide text
// is taken through the ANSI code page, as environment values are narrow.
uint32_t ExpandEnvironmentInto(const char* source, char* target, uint32_t size);
uint32_t ExpandEnvironmentInto(const char16_t* source, char16_t* target, uint32_t size);

}  // namespace os
