// Shared helpers of the logger tests: a temporary directory, a settable
// clock, file reading, and a sink that records what reaches it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_sink.h"
#include "port/clock.h"
#include "tests/common/temp_dir.h"
#include "thread/event.h"

namespace logtest {

using ::TempDir;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Lines of a file, split at "\r\n" (the terminators removed).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Seconds since 1970 of a local calendar time.
inline time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

// A clock the test sets; read by the logging thread.
inline std::atomic<time_t>& FakeNow() {
  static std::atomic<time_t> now{0};
  return now;
}

inline os::SystemTime FakeClock() { return os::ToLocalTime(FakeNow().load()); }

inline os::SystemTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  os::SystemTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  t.milliseconds = static_cast<uint16_t>(ms);
  return t;
}

// Records every record it is given (all levels), in order.
class RecordingSink : public LogSink {
 public:
  struct Entry {
    int32_t level;
    uint32_t threadId;
    uint32_t eventId;
    std::string message;
    std::string source;
  };

  void Write(const LogRecord& record) override {
    std::string message = record.message.Narrow();
    {
      std::lock_guard<std::mutex> g(mutex_);
      entries_.push_back({record.level, record.threadId, record.eventId, message, record.source.Narrow()});
    }
    if (gateText_ != nullptr && message == gateText_) {
      atGate.Set();
      gate.Wait(os::kWaitForever);
    }
  }

  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& e : Entries()) out.push_back(e.message);
    return out;
  }

  // Write blocks on `gate` after recording a record with this text.
  void HoldAt(const char* text) { gateText_ = text; }
  Event atGate{true, false};
  Event gate{true, false};

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  const char* gateText_ = nullptr;
};

}  // namespace logtest
