// Where a finished run's time went, for the survey benchmark: connecting,
// running the users queries, walking their rows, the final drain of the log
// at StopLogger, and the rest of the run (start-up, report commits, the
// end). Printed to the standard error stream after the logger has stopped
// when the environment sets QUORLEN_TIMINGS=1; otherwise nothing is
// measured. Main thread only.
#pragma once

#include <chrono>

class RunTimings {
 public:
  enum Phase { kConnect, kExecute, kRows, kLogDrain, kPhaseCount };

  static RunTimings& Instance();
  bool Enabled() const { return enabled_; }
  // Prints one line: "timings: connect %.3f s, execute %.3f s, rows %.3f s,
  // log drain %.3f s, other %.3f s"; "other" is the time since the first
  // call of Instance() that no phase took.
  void Print() const;

  // Adds the time from its construction to its destruction to a phase.
  class Span {
   public:
    explicit Span(Phase phase);
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

   private:
    Phase phase_;
    bool on_;
    std::chrono::steady_clock::time_point start_;
  };

 private:
  RunTimings();
  bool enabled_ = false;
  std::chrono::steady_clock::time_point created_;
  double seconds_[kPhaseCount] = {};
};
