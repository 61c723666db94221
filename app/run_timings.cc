/*
 * Adds up the seconds spent in each phase and prints them as one line on stderr. A Span adds its
 * own lifetime to its phase when destroyed. Nothing is measured or printed unless QUORLEN_TIMINGS
 * is exactly "1" when the instance is first used.
 */
#include "app/run_timings.h"

#include <cstdio>
#include <string>

#include "port/environment_strings.h"

RunTimings::RunTimings() : created_(std::chrono::steady_clock::now()) {
  enabled_ = os::ExpandEnvironmentText("%QUORLEN_TIMINGS%") == "1";
}

RunTimings& RunTimings::Instance() {
  static RunTimings timings;
  return timings;
}

void RunTimings::Print() const {
  if (!enabled_) return;
  const std::chrono::duration<double> whole = std::chrono::steady_clock::now() - created_;
  double other = whole.count();
  // Whatever no span covered remains as other. Overlapping spans could take it below zero, so
  // Print shows 0 then.
  for (double phase : seconds_) other -= phase;
  std::fprintf(stderr, "timings: connect %.3f s, execute %.3f s, rows %.3f s, log drain %.3f s, other %.3f s\n",
               seconds_[kConnect], seconds_[kExecute], seconds_[kRows], seconds_[kLogDrain], other > 0 ? other : 0.0);
}

RunTimings::Span::Span(Phase phase) : phase_(phase), on_(RunTimings::Instance().Enabled()) {
  if (on_) start_ = std::chrono::steady_clock::now();
}

RunTimings::Span::~Span() {
  if (!on_) return;
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
  RunTimings::Instance().seconds_[phase_] += spent.count();
}
