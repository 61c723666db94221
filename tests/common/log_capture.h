// Test helper: switches the log queue on without a logging thread and hands
// back what the code under test logged.
#pragma once

#include <string>
#include <vector>

#include "log/debug_logger.h"

struct CapturedLine {
  int level;
  std::string text;
};

class LogCapture {
 public:
  LogCapture() {
    Logger().Queue().SetRunning(true);
    Logger().Queue().TakeAll();
  }
  ~LogCapture() {
    Logger().Queue().TakeAll();
    Logger().Queue().SetRunning(false);
  }

  // Everything logged since the last call.
  std::vector<CapturedLine> Take() {
    std::vector<CapturedLine> lines;
    for (auto& event : Logger().Queue().TakeAll()) lines.push_back({event->level, event->message.Narrow()});
    return lines;
  }

  // The texts logged since the last call, one per element.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (auto& line : Take()) texts.push_back(line.text);
    return texts;
  }
};
