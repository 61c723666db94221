#include "port/console_output.h"

namespace os {

bool WriteConsoleUnicode(FILE* /*stream*/, std::u16string_view /*text*/) { return false; }

}  // namespace os
