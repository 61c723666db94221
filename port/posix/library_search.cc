#include "port/library_search.h"

namespace os {

// The dynamic loader takes libraries from the system's fixed places (and
// the driver manager from the path its registration names), never from the
// program's folder or the current directory.
void RestrictLibrarySearch() {}

}  // namespace os
