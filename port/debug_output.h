// Output for an attached debugger: written to standard error, and only
// while a tracer is attached (TracerPid in /proc/self/status).
#pragma once

bool IsDebuggerPresent();
void OutputDebugStringA(const char* text);
