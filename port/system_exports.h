// Whether the system itself exports a procedure, so that the procedure
// table lists a stand-in only where the real one exists. Any thread may call.
#pragma once

namespace os {

bool SystemExports(const char* module, const char* name);

}  // namespace os
