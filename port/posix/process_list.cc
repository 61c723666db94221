/*
 * Lists the running processes by walking the numeric directories of /proc and parsing the stat
 * file in each. ReadSmallFile fetches the text, ParseStat extracts name, parent, priority and
 * thread count, and ReadProcessList adds the id from the directory name. An unreadable /proc gives
 * an empty list.
 */
#include "port/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

// Makes a single read, so at most the first 1024 bytes arrive. Empty content counts as failure.
bool ReadSmallFile(const char* path, std::string* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

// /proc/<pid>/stat: "pid (comm) state ppid ... priority nice num_threads ...";
// the command name may itself hold blanks and parentheses, so it ends at the last ')'.
bool ParseStat(const std::string& stat, ProcessInfo* info) {
  // First '(' and last ')': "7 (a) b) S 1" gives the name "a) b".
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  info->name = stat.substr(open + 1, close - open - 1);
  const char* p = stat.c_str() + close + 1;
  // Fields after the name, counted from 3 (state).
  long values[20] = {};
  char state = 0;
  // Indexes match the field numbers up to 19; field 20, the thread count, goes into the otherwise
  // unused slot 0. All 18 conversions must succeed.
  if (sscanf(p, " %c %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", &state, &values[4],
             &values[5], &values[6], &values[7], &values[8], &values[9], &values[10], &values[11], &values[12],
             &values[13], &values[14], &values[15], &values[16], &values[17], &values[18], &values[19],
             &values[0]) < 18) {
    return false;
  }
  info->parentProcessId = static_cast<uint32_t>(values[4]);
  info->basePriority = static_cast<int32_t>(values[18]);
  info->threads = static_cast<uint32_t>(values[0]);
  return true;
}

}  // namespace

std::vector<ProcessInfo> ReadProcessList() {
  std::vector<ProcessInfo> result;
  DIR* dir = opendir("/proc");
  if (!dir) return result;
  while (dirent* entry = readdir(dir)) {
    const char* n = entry->d_name;
    if (*n < '1' || *n > '9' || strspn(n, "0123456789") != strlen(n)) continue;
    std::string path = std::string("/proc/") + n + "/stat";
    std::string stat;
    ProcessInfo info;
    // A process may end between the directory listing and this read; it is then simply left out.
    if (!ReadSmallFile(path.c_str(), &stat) || !ParseStat(stat, &info)) continue;
    info.processId = static_cast<uint32_t>(strtoul(n, nullptr, 10));
    result.push_back(std::move(info));
  }
  closedir(dir);
  // readdir promises no order, so sorting by id makes the result predictable.
  std::sort(result.begin(), result.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.processId < b.processId; });
  return result;
}

}  // namespace os
