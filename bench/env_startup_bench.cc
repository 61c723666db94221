// Start-up cost of the platform objects every run builds: the character-set
// table (read from the registry store), the process symbol context and the
// environment report at the head of the log file. Prints the first (cold)
// figure of a process and the median of later ones, in milliseconds.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "env/environment_report.h"
#include "log/debug_logger.h"
#include "platform/charset_table.h"
#include "thread/symbol_context.h"

namespace {

template <typename F>
double Millis(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char dir[] = "/tmp/quorlen_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string store = std::string(dir) + "/registry.db";
  setenv("QUORLEN_REGISTRY", store.c_str(), 1);

  const int kRuns = 30;
  std::vector<double> charset, symbols, report, total;
  for (int i = 0; i < kRuns; ++i) {
    double c = Millis([] { CharsetTable table; });
    double s = Millis([] { ProcessSymbols context; });
    double r = Millis([] {
      EnvironmentReport env;
      env.Write();
      Logger().Queue().TakeAll();
    });
    charset.push_back(c);
    symbols.push_back(s);
    report.push_back(r);
    total.push_back(c + s + r);
  }
  printf("%-22s %10s %10s\n", "", "first ms", "median ms");
  printf("%-22s %10.2f %10.2f\n", "charset table", charset[0], Median(charset));
  printf("%-22s %10.2f %10.2f\n", "symbol context", symbols[0], Median(symbols));
  printf("%-22s %10.2f %10.2f\n", "environment report", report[0], Median(report));
  printf("%-22s %10.2f %10.2f   (target: under 20 ms)\n", "together", total[0], Median(total));

  for (const char* suffix : {"", "-wal", "-shm"}) unlink((store + suffix).c_str());
  rmdir(dir);
  return 0;
}
