// The block of "[ENV] " lines about the process, the machine and its
// installed components, written at the head of every log file.
#pragma once

#include <ctime>

class EnvironmentReport {
 public:
  EnvironmentReport();  // records the start time
  virtual ~EnvironmentReport();

  // Writes the report through LogMessageAlways at level 3.
  void Write();

  time_t StartTime() const { return startTime_; }

 private:
  time_t startTime_;
};
