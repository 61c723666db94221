/*
 * Writes debug text to stderr only while a tracer is attached, judged afresh on each call by a
 * non-zero TracerPid in /proc/self/status.
 */
#include "port/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

bool DebuggerAttached() {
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

void WriteDebugText(const char* text) {
  if (!text || !DebuggerAttached()) return;
  fputs(text, stderr);
}

}  // namespace os
