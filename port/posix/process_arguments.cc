/*
 * Decodes a narrow argument from the ANSI code page into UTF-16, a null one becoming empty.
 */
#include "port/process_arguments.h"

#include "port/code_page.h"

namespace os {

bool HideProcessArguments(const std::vector<int>& /*indexes*/) { return true; }

std::u16string ProcessArgumentText(int /*index*/, const char* narrow) {
  return narrow != nullptr ? AnsiToUtf16(narrow) : std::u16string();
}

}  // namespace os
