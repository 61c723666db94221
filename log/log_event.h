// One queued log record: made by the log call, freed by the logging thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/wide_text.h"
#include "port/clock.h"

struct LogEvent {
  // What a log call writes lies together at the start, so that a call
  // touches as few lines of memory as it can.
  LogEvent* next = nullptr;
  uint32_t tickCount = 0;
  uint32_t eventId = 0;
  uint32_t threadId = 0;
  int32_t level = 0;
  os::SystemTime localTime;
  bool fileHead = false;  // queued while a log file's head lines were written
  bool sinkNotice = false;  // a sink's notice about its own connection (SinkNoticeScope)
  WideText source;
  // The text as the log call printed it (FinishMessage).
  WideText message;
};

// What a log call does to its message once printed: trailing white space
// goes, and control characters become visible escapes so that a value
// holding a line end cannot forge a line of its own.
inline void FinishMessage(WideText& message) {
  // Printable text (printable ASCII and tabs) has no control to escape, and
  // most has no white space at its end: it is left as it is without a call
  // (9 M of a survey's 366 M instructions in log calls at 100,000 users:
  // bench/results/2026-12-18-log-path-instructions.txt).
  if (const char* text = message.PrintableNarrow()) {
    const size_t length = message.Length();
    if (length == 0 || (text[length - 1] != ' ' && text[length - 1] != '\t')) return;
  }
  message.Trim(false, true);
  message.EscapeControls();
}

// The five-digit number of a log line: the event id's low 16 bits, or the
// level times 10000 when the id is 0, worked out in 32 unsigned bits (a
// negative level shows as that number, 4294957296 for -1, on every platform).
inline unsigned long RecordNumber(uint32_t eventId, int32_t level) {
  return eventId != 0 ? (eventId & 0xFFFFu) : static_cast<uint32_t>(level) * 10000u;
}

// A sink takes a record at or below its threshold; level 5 passes every threshold.
inline bool PassesThreshold(int32_t level, int32_t threshold) { return level <= threshold || level == 5; }
