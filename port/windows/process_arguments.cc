#include "port/process_arguments.h"

#include <windows.h>
// After <windows.h>, which defines what this one needs.
#include <corecrt_startup.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace os {

namespace {

template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t';
}

// Blanks the arguments `indexes` of `text` in place, found in one pass so
// that a blanked one does not shift the next, split as the C run-time
// splits a command line into its argument vector: the program name up to
// the next quote or blank, then arguments separated by blanks, where quotes
// group, 2n backslashes before a quote stand for n and 2n+1 for n and a
// literal quote, and "" inside quotes is a literal quote.
template <typename Char>
bool Blank(Char* text, const std::vector<int>& indexes) {
  if (text == nullptr) return false;
  std::vector<std::pair<Char*, Char*>> spans;
  Char* p = text;
  Char* start = p;
  // The program's name.
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && !IsBlank(*p)) ++p;
  }
  int current = 0;
  for (;; ++current) {
    if (std::find(indexes.begin(), indexes.end(), current) != indexes.end()) spans.emplace_back(start, p);
    while (IsBlank(*p)) ++p;
    if (*p == 0) break;
    start = p;
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
      if (*p == '\\') {
        size_t slashes = 0;
        while (*p == '\\') {
          ++p;
          ++slashes;
        }
        // An odd count escapes the quote that follows.
        if (*p == '"' && slashes % 2 == 1) ++p;
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        ++p;
      }
    }
  }
  for (const auto& [from, to] : spans) {
    for (Char* q = from; q < to; ++q) *q = ' ';
  }
  return spans.size() == indexes.size();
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

}  // namespace os
