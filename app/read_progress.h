// How far the reading of a server's users has come, on a terminal only: one
// status line (port/console_status.h), rewritten in place at most once a
// second, that names the server and the users read so far. It never reaches
// the log, and a file or pipe on standard output never sees it. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

class ReadProgress {
 public:
  // Nothing shows before a second has passed, so a short server stays silent.
  static constexpr uint32_t kIntervalMs = 1000;

  explicit ReadProgress(const std::string& serviceName);
  ~ReadProgress();  // clears the line
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  // `users` more users read.
  void Count(int64_t users = 1) {
    users_ += users;
    if (enabled_) Update();
  }

  // The status line's text for `users` read of `serviceName`.
  static std::string Text(const std::string& serviceName, int64_t users);

 private:
  void Update();

  std::string serviceName_;
  bool enabled_;
  bool shown_ = false;
  int64_t users_ = 0;
  uint32_t last_;  // when the line was last drawn (or the reading started)
};
