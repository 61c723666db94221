/*
 * Writes debug text to standard error only while the TracerPid field of /proc/self/status is
 * non-zero.
 */
#include "port/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool IsDebuggerPresent() {
  FILE* f = fopen("/proc/self/status", "re");
  if (!f) return false;
  char line[256];
  long tracer = 0;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      tracer = strtol(line + 10, nullptr, 10);
      break;
    }
  }
  fclose(f);
  return tracer != 0;
}

void OutputDebugStringA(const char* text) {
  // Checked afresh on each call, so attaching or detaching midway takes effect.
  if (!text || !IsDebuggerPresent()) return;
  fputs(text, stderr);
}
