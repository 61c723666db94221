// What the thread layer tells the layer above it: each worker's start and
// end, and its failures. The log calls install their hooks here during
// static initialisation; until then nothing is reported. Any thread may call.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "port/printf_format.h"

class ThreadHooks {
 public:
  virtual ~ThreadHooks() = default;

  // Builds whatever the reports go to, so that it outlives the caller's own
  // process-wide objects (the later built is destroyed first).
  virtual void Prepare() = 0;
  // On the started thread, before and after its body.
  virtual void ThreadStarted(const char* name) = 0;
  virtual void ThreadEnded() = 0;
  virtual void Report(int32_t level, const char* format, va_list args) = 0;
};

// The hooks object must live until process exit; null uninstalls.
void SetThreadHooks(ThreadHooks* hooks);

// Each does nothing while no hooks are installed.
void PrepareThreadHooks();
void ReportThreadStarted(const char* name);
void ReportThreadEnded();
void ThreadReport(int32_t level, const char* format, ...) QUORLEN_PRINTF_FORMAT(2, 3);
