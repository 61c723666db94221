// Runs a program and writes what bench/survey_bench.sh reads of a run, in
// the words of GNU time's -v report, with the wall clock read to the
// microsecond: GNU time shows it in hundredths, a step of 5 % of a survey of
// 100,000 users through the TDS peer.
//
//   run_timer <report file> <program> [arguments]
//
// The program keeps this process's standard streams. The wall time runs from
// before the fork to the end of the wait, as GNU time's does. Exits with the
// program's exit status (128 + the signal that ended it), or 127 when it could
// not be started.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_timer <report file> <program> [arguments]\n");
    return 2;
  }
  const double start = Now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "run_timer: fork: %s\n", std::strerror(errno));
    return 127;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "run_timer: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "run_timer: wait: %s\n", std::strerror(errno));
      return 127;
    }
  }
  const double wall = Now() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::fprintf(stderr, "run_timer: %s: %s\n", argv[1], std::strerror(errno));
    return code != 0 ? code : 1;
  }
  const long minutes = static_cast<long>(wall / 60);
  std::fprintf(report, "\tUser time (seconds): %.6f\n", Seconds(usage.ru_utime));
  std::fprintf(report, "\tSystem time (seconds): %.6f\n", Seconds(usage.ru_stime));
  std::fprintf(report, "\tElapsed (wall clock) time (h:mm:ss or m:ss): %ld:%09.6f\n", minutes,
               wall - 60.0 * static_cast<double>(minutes));
  std::fprintf(report, "\tMaximum resident set size (kbytes): %ld\n", usage.ru_maxrss);
  std::fprintf(report, "\tExit status: %d\n", code);
  std::fclose(report);
  return code;
}
