// Where the process looks for a library it loads by name after start-up,
// the database driver manager among them: the system's own directory only,
// never the program's folder or the current directory, where a planted copy
// would run with the rights of whoever starts the program. Call once, first
// thing on the main thread; where the system already loads such libraries
// from fixed places only, there is nothing to do.
#pragma once

namespace os {

void RestrictLibrarySearch();

}  // namespace os
