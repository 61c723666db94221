// Output for an attached debugger. Any thread may call.
#pragma once

namespace os {

// Whether a debugger (a tracer) is attached to the process.
bool DebuggerAttached();

// Hands `text` to an attached debugger; nothing happens without one.
void WriteDebugText(const char* text);

}  // namespace os
