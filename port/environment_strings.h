// Expansion of %NAME% references to environment variables. A reference to a
// variable that is not set stays as written.
#pragma once

#include <cstdint>
#include <string>

std::string ExpandEnvironmentText(const std::string& text);

// Writes at most `size` characters (terminator included) and answers the
// number of characters the whole expansion needs, terminator included;
// 0 on failure. A result above `size` means the text did not fit.
uint32_t ExpandEnvironmentStringsA(const char* source, char* target, uint32_t size);
uint32_t ExpandEnvironmentStringsW(const char16_t* source, char16_t* target, uint32_t size);
