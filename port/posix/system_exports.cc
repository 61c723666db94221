#include "port/system_exports.h"

namespace os {

// This platform has no such modules: the seam's own functions are the
// procedures, and every one of them is there.
bool SystemExports(const char*, const char*) { return true; }

}  // namespace os
