/*
 * Asks isatty about standard output; a file or pipe gives false.
 */
#include "port/console_status.h"

#include <unistd.h>

namespace os {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace os
