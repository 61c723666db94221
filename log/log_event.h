// One queued log record: made by the log call, freed by the logging thread.
#pragma once

#include <cstdint>

#include "log/captured_print.h"
#include "log/wide_text.h"
#include "port/clock.h"

struct LogEvent {
  // What a log call writes lies together at the start, its print's copies
  // included, so that a call touches as few lines of memory as it can.
  LogEvent* next = nullptr;
  uint32_t tickCount = 0;
  uint32_t eventId = 0;
  uint32_t threadId = 0;
  int32_t level = 0;
  os::SystemTime localTime;
  bool fileHead = false;  // queued while a log file's head lines were written
  bool sinkNotice = false;  // a sink's notice about its own connection (SinkNoticeScope)
  // A plain print the log call left to be made later (RenderedMessage,
  // CompleteMessage); empty when `message` is the text.
  CapturedPrint print;
  WideText source;
  // The text, when the log call printed it itself; while `print` holds a
  // call, it is whatever an earlier use of the record left (see below).
  WideText message;
};

// What a log call does to its message once printed: trailing white space
// goes, and control characters become visible escapes so that a value
// holding a line end cannot forge a line of its own.
inline void FinishMessage(WideText& message) {
  message.Trim(false, true);
  message.EscapeControls();
}

// A pending print made into `message` as the log call would have made it.
inline void MakeMessage(const CapturedPrint& print, WideText& message) {
  message.FormatCaptured(print);
  FinishMessage(message);
}

// Makes the message of a record whose print was left pending, in the record
// itself (records handed out by LogQueue::Take).
inline void CompleteMessage(LogEvent& e) {
  if (e.print.Empty()) return;
  MakeMessage(e.print, e.message);
  e.print.Clear();
}

// The record's message: its own, or its pending print made in `scratch`.
// The logging thread reads records this way and writes none of them, so that
// the log call that reuses a record finds its memory where it left it.
inline const WideText& RenderedMessage(const LogEvent& e, WideText& scratch) {
  if (e.print.Empty()) return e.message;
  MakeMessage(e.print, scratch);
  return scratch;
}

// The five-digit number of a log line: the event id's low 16 bits, or the
// level times 10000 when the id is 0, worked out in 32 unsigned bits (a
// negative level shows as that number, 4294957296 for -1, on every platform).
inline unsigned long RecordNumber(uint32_t eventId, int32_t level) {
  return eventId != 0 ? (eventId & 0xFFFFu) : static_cast<uint32_t>(level) * 10000u;
}

// A sink takes a record at or below its threshold; level 5 passes every threshold.
inline bool PassesThreshold(int32_t level, int32_t threshold) { return level <= threshold || level == 5; }
