/*
 * Draws a throttled status line from Count's running total and clears it on destruction.
 */
#include "app/read_progress.h"

#include "log/escape.h"
#include "port/clock.h"
#include "port/console_status.h"

// The name is escaped here because Text inserts it unchanged.
ReadProgress::ReadProgress(const std::string& serviceName)
    : serviceName_(EscapeControls(serviceName)), enabled_(os::StandardOutputIsTerminal()), last_(os::TickCount()) {}

ReadProgress::~ReadProgress() {
  if (shown_) os::ClearStatusLine();
}

std::string ReadProgress::Text(const std::string& serviceName, int64_t users) {
  return "Reading server '" + serviceName + "': " + std::to_string(users) + " users so far";
}

// Unsigned subtraction survives tick wraparound: last_ 0xFFFFFF00 and now 0x2F4 give 1012, so it
// draws.
void ReadProgress::Update() {
  const uint32_t now = os::TickCount();
  if (now - last_ < kIntervalMs) return;
  last_ = now;
  os::ShowStatusLine(Text(serviceName_, users_));
  shown_ = true;
}
