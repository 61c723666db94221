// Measures the logger against a plain loop of formatted, flushed writes:
//   (a) the caller's cost of one LogMessage while the logging thread drains;
//   (b) lines per second from the first call until StopLogger returns, with
//       one flushed line per record, against fprintf + fflush per line to a
//       file in the same directory; and the logging thread's own rate over
//       records queued before it starts.
// Usage: log_bench [directory [records]]   (default: a new directory in /tmp)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log/debug_logger.h"
#include "log/log_message.h"
#include "log/logger_settings.h"
#include "port/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The same line as the log file's, formatted and flushed one at a time.
double PlainLoop(const std::string& path, int records) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  os::SystemTime t = os::LocalTime();
  uint32_t tid = os::CurrentThreadId();
  auto start = Clock::now();
  for (int i = 0; i < records; ++i) {
    fprintf(f, "[%05lu] (%02d/%02d %02d:%02d:%02d.%03d):{0x%X} Processing user %d of server %s\r\n", 40000ul, t.month,
            t.day, t.hour, t.minute, t.second, t.milliseconds, tid, i, "SRV1");
    fflush(f);
  }
  double elapsed = Seconds(Clock::now() - start);
  fclose(f);
  return elapsed;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct LoggerRun {
  double callerCpuSeconds;  // processor time of the calling thread in the loop
  double callerSeconds;   // the whole calling loop
  long waits = 0;         // the caller's voluntary context switches (lock waits)
  long preempted = 0;     // and involuntary ones
  double endToEndSeconds; // first call to StopLogger's return
  std::vector<double> sampledNs;
};

LoggerRun LoggerLoop(const std::string& path, int records) {
  LoggerSettings settings;
  settings.DebugLogLevel = 4;
  settings.ConsoleLogLevel = 0;  // nothing at level 4 on the console
  strcpy(settings.applicationName.get(), "Quorlen");
  strcpy(settings.DebugLogFile.get(), path.c_str());
  if (!StartLogger(settings)) {
    fprintf(stderr, "StartLogger failed\n");
    exit(1);
  }
  LoggerRun run;
  run.sampledNs.reserve(records / 64 + 1);
  auto start = Clock::now();
  double cpuStart = ThreadCpuSeconds();
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  for (int i = 0; i < records; ++i) {
    if (i % 64 == 0) {
      auto callStart = Clock::now();
      LogMessage(4, "Processing user %d of server %s", i, "SRV1");
      run.sampledNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - callStart).count());
    } else {
      LogMessage(4, "Processing user %d of server %s", i, "SRV1");
    }
  }
  run.callerSeconds = Seconds(Clock::now() - start);
  run.callerCpuSeconds = ThreadCpuSeconds() - cpuStart;
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  run.waits = after.ru_nvcsw - before.ru_nvcsw;
  run.preempted = after.ru_nivcsw - before.ru_nivcsw;
  StopLogger();
  run.endToEndSeconds = Seconds(Clock::now() - start);
  return run;
}

// Records queued before the start, so that only the logging thread's rate
// counts: from StartLogger until StopLogger returns.
double DrainOnly(const std::string& path, int records) {
  LoggerSettings settings;
  settings.DebugLogLevel = 2;  // no head lines
  settings.ConsoleLogLevel = 0;
  strcpy(settings.DebugLogFile.get(), path.c_str());
  for (int i = 0; i < records; ++i) LogMessageAlways(2, "Processing user %d of server %s", i, "SRV1");
  auto start = Clock::now();
  if (!StartLogger(settings)) exit(1);
  StopLogger();
  return Seconds(Clock::now() - start);
}

size_t CountLines(const std::string& path, const char* needle) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  char line[2048];
  size_t n = 0;
  while (fgets(line, sizeof line, f)) {
    if (strstr(line, needle)) ++n;
  }
  fclose(f);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    char pattern[] = "/tmp/quorlen_log_bench_XXXXXX";
    dir = mkdtemp(pattern);
  }
  int records = argc > 2 ? atoi(argv[2]) : 200000;
  std::string plainPath = dir + "/plain.txt";
  std::string logPath = dir + "/logger.txt";

  // Alternate the two so that neither gets the warmer disk cache only.
  double plain = PlainLoop(plainPath, records);
  LoggerRun run = LoggerLoop(logPath, records);
  double plain2 = PlainLoop(plainPath, records);
  std::string drainPath = dir + "/drain.txt";
  double drain = DrainOnly(drainPath, records);
  size_t drained = CountLines(drainPath, "Processing user ");
  double bestPlain = std::min(plain, plain2);

  std::sort(run.sampledNs.begin(), run.sampledNs.end());
  auto pct = [&](double p) { return run.sampledNs[static_cast<size_t>(p * (run.sampledNs.size() - 1))]; };
  size_t written = CountLines(logPath, "Processing user ");

  printf("records                      %d (written to the log file: %zu)\n", records, written);
  printf("(a) caller, mean per call    %.0f ns wall, %.0f ns on the caller's processor time\n",
         run.callerSeconds / records * 1e9, run.callerCpuSeconds / records * 1e9);
  printf("    caller, sampled p50/p99  %.0f / %.0f ns\n", pct(0.50), pct(0.99));
  printf("    caller context switches  %ld waiting, %ld preempted\n", run.waits, run.preempted);
  printf("(b) logger end to end        %.0f lines/s (%.3f s)\n", records / run.endToEndSeconds, run.endToEndSeconds);
  printf("    plain fprintf+fflush     %.0f lines/s (%.3f s; runs %.3f s, %.3f s)\n", records / bestPlain, bestPlain,
         plain, plain2);
  printf("    ratio logger / plain     %.2f\n", bestPlain / run.endToEndSeconds);
  printf("(b') logging thread alone    %.0f lines/s (%.3f s, %zu lines; records queued before the start)\n",
         records / drain, drain, drained);
  printf("    ratio to plain           %.2f\n", bestPlain / drain);
  if (argc <= 1) {
    unlink(plainPath.c_str());
    unlink(logPath.c_str());
    unlink(drainPath.c_str());
    rmdir(dir.c_str());
  }
  return written == static_cast<size_t>(records) && drained == static_cast<size_t>(records) ? 0 : 1;
}
