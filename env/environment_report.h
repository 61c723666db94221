// The block of "[ENV] " lines about the process, the machine and its
// installed components, written at the head of every log file.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "log/log_file_head.h"

struct EnvironmentPlatform;

class EnvironmentReport : public LogFileHead {
 public:
  static constexpr uint32_t kNoUpTime = 0xFFFFFFFFu;

  EnvironmentReport();  // records the start time
  // Reads the given facilities in place of the platform's own.
  explicit EnvironmentReport(const EnvironmentPlatform& platform);
  ~EnvironmentReport() override;

  // Writes the report through LogMessageAlways at level 3.
  void Write() override;

  time_t StartTime() const { return startTime_; }

  // Parts of the report, open to tests.
  // The system's up time in seconds from the performance data, or kNoUpTime.
  uint32_t GetSystemUpTime();
  // Reads the file's version; a path with %NAME% references that has no
  // version as written is expanded in place (at most 255 characters) and read again.
  bool GetFileVersion(char* path, int* major, int* minor, int* build, int* revision);
  // Removes spaces and tabs at both ends, in place.
  static void StripBlanks(char* text);

 private:
  void GetProcessAccount(char* path, char* account);
  void ReportMachine();
  void ListRunningProcesses();
  void ListProcessesFromPerformanceData();

  std::unique_ptr<EnvironmentPlatform> platform_;
  time_t startTime_;
};
