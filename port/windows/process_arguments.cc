#include "port/process_arguments.h"

#include <windows.h>
// After <windows.h>, which defines what this one needs.
#include <corecrt_startup.h>

#include <cstddef>
#include <string>

#include "port/code_page.h"

namespace os {

namespace {

template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t';
}

template <typename Char>
struct Argument {
  Char* from;
  Char* to;  // the argument's characters as written, quotes included
  std::basic_string<Char> value;
};

// Splits `text` as the C run-time splits a command line into its argument
// vector: the program name up to the next quote or blank, then arguments
// separated by blanks, where quotes group, 2n backslashes before a quote
// stand for n and 2n+1 for n and a literal quote, and "" inside quotes is a
// literal quote.
template <typename Char>
std::vector<Argument<Char>> Split(Char* text) {
  std::vector<Argument<Char>> arguments;
  if (text == nullptr) return arguments;
  Char* p = text;
  Argument<Char> program{p, p, {}};
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') program.value += *p++;
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && !IsBlank(*p)) program.value += *p++;
  }
  program.to = p;
  arguments.push_back(std::move(program));
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) break;
    Argument<Char> argument{p, p, {}};
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
      if (*p == '\\') {
        size_t slashes = 0;
        while (*p == '\\') {
          ++p;
          ++slashes;
        }
        if (*p == '"') {
          argument.value.append(slashes / 2, '\\');
          // An odd count escapes the quote that follows.
          if (slashes % 2 == 1) argument.value += *p++;
        } else {
          argument.value.append(slashes, '\\');
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {
          argument.value += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        argument.value += *p++;
      }
    }
    argument.to = p;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

// Blanks the arguments `indexes` of `text` in place; false when one is missing.
template <typename Char>
bool Blank(Char* text, const std::vector<int>& indexes) {
  const auto arguments = Split(text);
  bool all = true;
  for (int index : indexes) {
    if (index < 0 || static_cast<size_t>(index) >= arguments.size()) {
      all = false;
      continue;
    }
    for (Char* q = arguments[index].from; q < arguments[index].to; ++q) *q = ' ';
  }
  return all;
}

}  // namespace

bool HideProcessArguments(const std::vector<int>& indexes) {
  if (indexes.empty()) return true;
  // The system's own text (the one process lists read from the process's
  // memory), its ANSI copy, and the C run-time's two copies; any of them
  // may be the same buffer as another.
  bool all = Blank(::GetCommandLineW(), indexes);
  all = Blank(::GetCommandLineA(), indexes) && all;
  if (_wcmdln != nullptr && _wcmdln != ::GetCommandLineW()) Blank(_wcmdln, indexes);
  if (_acmdln != nullptr && _acmdln != ::GetCommandLineA()) Blank(_acmdln, indexes);
  return all;
}

std::u16string ProcessArgumentText(int index, const char* narrow) {
  const auto arguments = Split(::GetCommandLineW());
  if (index >= 0 && static_cast<size_t>(index) < arguments.size()) {
    const std::wstring& value = arguments[index].value;
    return std::u16string(value.begin(), value.end());
  }
  return narrow != nullptr ? AnsiToUtf16(narrow) : std::u16string();
}

}  // namespace os
