/*
 * Runs the environment report on the real machine and on platform objects with replaced functions,
 * and checks the lines that reach the logger. A test usually takes DefaultEnvironmentPlatform(),
 * swaps the functions it cares about and hands the object to Report(), which empties the queue,
 * writes the report and returns the new lines. Starting() and IndexOf() then pick lines by their
 * prefix. The logger queue, the procedure overrides and the CPU info path are shared between
 * tests, so each has to be drained or put back.
 */
#include "env/environment_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "env/environment_platform.h"
#include "log/debug_logger.h"
#include "platform/registry_key.h"
#include "port/cpu_info.h"
#include "port/file_version.h"
#include "port/performance_data.h"
#include "port/sockets.h"
#include "tests/platform/temp_registry.h"

namespace {

struct Line {
  int level;
  std::string text;
};

// Each test gets a new fixture object, but the logger queue and the CPU info path outlive it.
// TearDown resets both even when a fatal assertion has ended the test early.
class EnvironmentReportTest : public ::testing::Test {
 protected:
  void SetUp() override { Logger().TakeQueuedForTest(); }
  void TearDown() override {
    Logger().TakeQueuedForTest();
    os::SetCpuInfoPathForTest(nullptr);
  }

  // Taking the queue also empties it, so a second call returns only what was logged in between.
  // The order of the queue is kept, and the check of the section order relies on that.
  static std::vector<Line> Lines() {
    std::vector<Line> out;
    for (auto& e : Logger().TakeQueuedForTest()) out.push_back({e->level, e->message.Narrow()});
    return out;
  }
  // The queue is drained first because tests call this several times and then look for lines that
  // must be absent; a leftover from the report before would mislead them.
  static std::vector<Line> Report(const EnvironmentPlatform& p) {
    Logger().TakeQueuedForTest();
    EnvironmentReport report(p);
    report.Write();
    return Lines();
  }
  // Returns the rest of each matching line, in log order. Callers read a required line with at(0),
  // which throws and so fails the test when nothing matches.
  static std::vector<std::string> Starting(const std::vector<Line>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const Line& l : lines) {
      if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l.text.substr(prefix.size()));
    }
    return out;
  }
  // Gives the first match or -1, so one helper serves for presence, absence and order.
  static int IndexOf(const std::vector<Line>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text.compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  // Every path has version 1.2.3.4, except those `missing` names.
  static void AllFilesVersioned(EnvironmentPlatform& p, std::set<std::string>* seen,
                                std::set<std::string> missing = {}) {
    // The function holds its own copy of `missing` but only a pointer to `seen`, so that set must
    // outlive the reports made with this platform. Null records nothing.
    p.fileVersionInfoSize = [seen, missing](const char* path) -> uint32_t {
      if (seen) seen->insert(path);
      // A path with a percent sign still holds an unexpanded environment reference and counts as
      // not found. Size 0 stands for "no version information".
      if (strchr(path, '%') || missing.count(path)) return 0;
      return static_cast<uint32_t>(os::MakeVersionBlock(1, 2, 3, 4).size());
    };
    p.fileVersionInfo = [](const char*, uint32_t size, void* data) {
      std::vector<uint8_t> block = os::MakeVersionBlock(1, 2, 3, 4);
      // A buffer of the size reported above fits exactly; a smaller one is refused before anything
      // is copied.
      if (size < block.size()) return false;
      memcpy(data, block.data(), block.size());
      return true;
    };
  }

  TempRegistry registry_;
};

// Entries are read as name, figure and unit. The colon is added to the field before comparing, so
// only the whole name matches. Returns 0 when the field is not found.
uint64_t MemInfoKb(const char* field) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t value = 0;
  std::string unit;
  while (in >> name >> value >> unit) {
    if (name == std::string(field) + ":") return value;
  }
  return 0;
}

// An empty marker is found at position 0, so the text is read from its start. stoll skips leading
// blanks and stops at the first character that is no digit, so padding and a trailing " KB" do no
// harm. Returns -1 when the marker is absent.
int64_t NumberAfter(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + marker.size()));
}

TEST_F(EnvironmentReportTest, FiguresMatchThisMachine) {
  os::SetLastSocketError(0);
  // The missing host name line expected further down depends on this: with the sockets library
  // started, the lookup would answer.
  ASSERT_EQ(0, os::SocketStartCount()) << "nothing in this test program starts the sockets library";
  Logger().TakeQueuedForTest();
  EnvironmentReport report;
  report.Write();
  std::vector<Line> lines = Lines();
  for (const Line& l : lines) {
    EXPECT_EQ(3, l.level) << l.text;
    EXPECT_EQ(0u, l.text.find("[ENV] ")) << l.text;
  }

  // readlink writes no terminator. The zeroed array, with one byte held back, supplies it.
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(exe, Starting(lines, "[ENV] Current Process: ").at(0));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string account = std::string(host) + "\\" + getpwuid(geteuid())->pw_name;
  std::string logon = Starting(lines, "[ENV] Current Process logged on as: ").at(0);
  EXPECT_EQ(0u, logon.find(account + ", Start Time: ")) << logon;
  EXPECT_NE(std::string::npos, logon.find(", Uptime (seconds): 0")) << logon;
  EXPECT_EQ(std::to_string(getpid()), Starting(lines, "[ENV] Current Process id: ").at(0));
  std::string computer = Starting(lines, "[ENV] Computer Host Name: ").at(0);
  EXPECT_EQ(0u, computer.find(std::string(host) + ", OS Version: ")) << computer;
  EXPECT_NE(std::string::npos, computer.find(", ServicePack Major 0, ServicePack Minor 0")) << computer;

  EXPECT_EQ(1u, Starting(lines, "[ENV] Processor Identifier: ").size());
  EXPECT_EQ(std::to_string(sysconf(_SC_NPROCESSORS_ONLN)), Starting(lines, "[ENV] Number of Processors: ").at(0));

  // The figure is compared in kilobytes and may differ from MemTotal by one percent.
  int64_t totalKb = NumberAfter(Starting(lines, "[ENV] Total size of physical memory: ").at(0), "");
  EXPECT_NEAR(static_cast<double>(MemInfoKb("MemTotal")), static_cast<double>(totalKb), 0.01 * totalKb);
  // What is free changes while other programs run: the figure is only
  // checked to be one the machine can have.
  int64_t availKb = NumberAfter(Starting(lines, "[ENV] Size of physical memory available: ").at(0), "");
  EXPECT_GT(availKb, 0);
  EXPECT_LE(availKb, totalKb);
  EXPECT_EQ(1u, Starting(lines, "[ENV] Size of the committed memory limit: ").size());
  EXPECT_EQ(1u, Starting(lines, "[ENV] Size of available memory to commit: ").size());
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Total size of the user mode portion of the virtual address space"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Size of unreserved and uncommitted memory in the user mode portion"));
  // The load line is found as the one directly above the total. Picking by "[ENV] " keeps the
  // indexes of both lists equal only because all lines carry that prefix, which the loop at the
  // top checks.
  std::string load = Starting(lines, "[ENV] ").at(static_cast<size_t>(IndexOf(lines, "[ENV] Total size of physical")) - 1);
  EXPECT_NE(std::string::npos, load.find(" percent of memory in use.")) << load;

  struct statvfs fs {};
  ASSERT_EQ(0, statvfs(".", &fs));
  std::string disk = Starting(lines, "[ENV] Total HD bytes: ").at(0);
  // statvfs counts blocks in units of f_frsize. The product is formed as a double, so a large disk
  // cannot overflow it.
  double total = static_cast<double>(fs.f_blocks) * fs.f_frsize;
  double free = static_cast<double>(fs.f_bfree) * fs.f_frsize;
  EXPECT_NEAR(total, static_cast<double>(NumberAfter(disk, "")), total * 0.01);
  const double freeShown = static_cast<double>(NumberAfter(disk, "Total free bytes = "));
  EXPECT_GE(freeShown, 0);
  EXPECT_LE(freeShown, total);
  EXPECT_GT(free, 0) << "the test's own files need room";

  double procUptime = 0;
  std::ifstream("/proc/uptime") >> procUptime;
  std::string up = Starting(lines, "[ENV] System up time: ").at(0);
  int d = 0, h = 0, m = 0, s = 0;
  ASSERT_EQ(4, sscanf(up.c_str(), "%d days %d hrs %d mins %d secs", &d, &h, &m, &s)) << up;
  // Read before the system's own figure, which can only be later.
  const double shownUptime = d * 86400.0 + h * 3600 + m * 60 + s;
  EXPECT_GT(shownUptime, 0);
  EXPECT_LE(shownUptime, procUptime + 1);
  EXPECT_TRUE(h < 24 && m < 60 && s < 60) << up;
  EXPECT_EQ(1u, Starting(lines, "[ENV] Local Time Zone: ").size());

  // No counterparts on this platform: each section writes its failure line.
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Unable to find TCP/IP provider (Winsock) file or read its version information"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Unable to provide HostName"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Unable to find Winsock2 files or read their version information"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Unable to find Microsoft XML Parser Version information"));
  EXPECT_EQ(-1, IndexOf(lines, "[ENV] MDAC version"));
  EXPECT_EQ(-1, IndexOf(lines, "[ENV] MSADO15.DLL"));

  // Counts the numbered directories of /proc, one for each process. The report took its list
  // earlier, so a difference of five is allowed for processes that came or went since.
  size_t running = 0;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) running += e->d_name[0] >= '1' && e->d_name[0] <= '9';
    closedir(dir);
  }
  std::vector<std::string> processes = Starting(lines, "[ENV] Running Process: ");
  EXPECT_NEAR(static_cast<double>(running), static_cast<double>(processes.size()), 5);
  // comm is the short name the kernel keeps, at most 15 characters, so it may differ from the file
  // name in /proc/self/exe.
  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  EXPECT_NE(processes.end(), std::find(processes.begin(), processes.end(), self));

  // Sections in their order.
  const char* order[] = {"[ENV] Current Process: ", "[ENV] Current Process id", "[ENV] Computer Host Name",
                         "[ENV] Processor Identifier", "[ENV] Total HD bytes", "[ENV] System up time",
                         "[ENV] Local Time Zone", "[ENV] Unable to find TCP/IP", "[ENV] Unable to provide HostName",
                         "[ENV] Unable to find Winsock2", "[ENV] Unable to find Microsoft XML",
                         "[ENV] Running Process: "};
  // A missing section has index -1, and no index lies below that, so it fails here too. The first
  // entry is never on the right-hand side, but at(0) above has already required it.
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
    EXPECT_LT(IndexOf(lines, order[i - 1]), IndexOf(lines, order[i])) << order[i];
  }
}

// Lays out one object with one counter: block header, object type, counter definition, then 16
// bytes of data with the start time 8 bytes in, where the default offset points. Without
// `withCounter` the layout stays but the counter gets another title index; a large offset points
// outside the block.
std::vector<uint8_t> UpTimeBlock(uint64_t seconds, bool withCounter = true, uint32_t offset = 8) {
  std::vector<uint8_t> data(sizeof(os::PerfDataBlock) + sizeof(os::PerfObjectType) + sizeof(os::PerfCounterDefinition) +
                            16);
  os::PerfDataBlock b{};
  // Eight bytes are the four UTF-16 characters without their terminator.
  memcpy(b.signature, u"PERF", 8);
  b.headerLength = sizeof b;
  b.totalByteLength = static_cast<uint32_t>(data.size());
  os::PerfObjectType o{};
  o.headerLength = sizeof o;
  o.definitionLength = sizeof o + sizeof(os::PerfCounterDefinition);
  o.numCounters = 1;
  o.perfFreq = 1000;
  uint64_t boot = 123456789;
  // At 1000 ticks a second, the extra 999 bring the clock just short of the next full second. For
  // 90061 seconds the difference is 90061999 ticks and must still be shown as 90061, so rounding
  // up would fail.
  o.perfTime = static_cast<int64_t>(boot + seconds * 1000 + 999);
  os::PerfCounterDefinition c{};
  c.byteLength = sizeof c;
  c.counterNameTitleIndex = withCounter ? os::kSystemUpTimeCounterIndex : 1;
  c.counterOffset = offset;
  memcpy(data.data(), &b, sizeof b);
  memcpy(data.data() + sizeof b, &o, sizeof o);
  memcpy(data.data() + sizeof b + sizeof o, &c, sizeof c);
  // definitionLength counts from the start of the object, so the size of the block header has to
  // be added to reach the counter data.
  memcpy(data.data() + sizeof b + o.definitionLength + 8, &boot, sizeof boot);
  return data;
}

// Answers like the registry: more data until the buffer is large enough.
std::function<os::RegistryStatus(const char*, uint8_t*, uint32_t*)> Serve(std::vector<uint8_t> block,
                                                                          uint32_t minimum = 0,
                                                                          int* queries = nullptr) {
  // The block is captured by value, but the query counter is a pointer and must outlive the
  // function. `minimum` can demand a larger buffer than the block needs. On more-data the size is
  // left as it was, so the caller has to choose the next one itself.
  return [block, minimum, queries](const char* value, uint8_t* data, uint32_t* size) -> os::RegistryStatus {
    if (queries) ++*queries;
    EXPECT_STREQ("2", value);
    if (*size < block.size() || *size < minimum) return os::kRegistryMoreData;
    memcpy(data, block.data(), block.size());
    *size = static_cast<uint32_t>(block.size());
    return os::kRegistryOk;
  };
}

TEST_F(EnvironmentReportTest, UpTimeFromPerformanceData) {
  EnvironmentPlatform p = DefaultEnvironmentPlatform();
  int queries = 0;
  // The floor is 11264 bytes. With steps of 1024, reaching it on the fourth query means a first
  // buffer of at least 8192 and less than 9216 bytes. The 90061 seconds are 86400 + 3600 + 60 + 1,
  // so each unit of the line shows 1.
  p.queryPerformanceData = Serve(UpTimeBlock(90061), 8192 + 3 * 1024, &queries);
  std::vector<Line> lines = Report(p);
  EXPECT_EQ(4, queries) << "the buffer grows by 1024 bytes per more-data answer";
  EXPECT_NE(-1, IndexOf(lines, "[ENV] System up time: 1 days 01 hrs 01 mins 01 secs"));

  std::vector<uint8_t> headerOnly = UpTimeBlock(1);
  os::PerfDataBlock b;
  memcpy(&b, headerOnly.data(), sizeof b);
  // A total length equal to the header length says that no object follows. The bytes are still in
  // the vector, so the reader has to go by the length field.
  b.totalByteLength = b.headerLength;
  memcpy(headerOnly.data(), &b, sizeof b);
  struct Case {
    std::vector<uint8_t> block;
    const char* line;
  } cases[] = {
      {headerOnly,
       "[ENV] Error occurred while collecting performance data from the registry for System uptime (HeaderLength = "},
      {UpTimeBlock(5, false), nullptr},
      {UpTimeBlock(5, true, 100000),
       "[ENV] Exception occurred while collecting performance data from the registry for System uptime"},
  };
  // Whatever is wrong with the block, the general failure line must appear and no up time may be
  // shown. A null line means that no further message is checked.
  for (const Case& c : cases) {
    p.queryPerformanceData = Serve(c.block);
    lines = Report(p);
    EXPECT_NE(-1, IndexOf(lines, "[ENV] Could not get System up time information."));
    EXPECT_EQ(-1, IndexOf(lines, "[ENV] System up time"));
    if (c.line) {
      EXPECT_NE(-1, IndexOf(lines, c.line)) << c.line;
    }
  }
  // A status that is neither success nor more-data must end the queries with an error line instead
  // of growing the buffer again.
  p.queryPerformanceData = [](const char*, uint8_t*, uint32_t*) { return os::kRegistryAccessDenied; };
  lines = Report(p);
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Error occurred while collecting performance data from the registry for System uptime"));
}

// `west` counts seconds west of Greenwich, so the sign is turned for the GMT form: 18000 / 3600 =
// 5 gives -05:00, while -19800 is 5 hours and 1800 seconds to the east and gives +05:30. Zero
// takes the plus sign.
TEST_F(EnvironmentReportTest, TimeZoneSign) {
  struct Case {
    const char* name;
    long west;
    const char* line;
  } cases[] = {{"EST", 18000, "[ENV] Local Time Zone: EST (GMT-05:00)"},
               {"IST", -19800, "[ENV] Local Time Zone: IST (GMT+05:30)"},
               {"UTC", 0, "[ENV] Local Time Zone: UTC (GMT+00:00)"},
               {"", -3600, "[ENV] Local Time Zone:  (GMT+01:00)"}};
  for (const Case& c : cases) {
    EnvironmentPlatform p = DefaultEnvironmentPlatform();
    p.timeZone = [c](std::string* name, long* west) {
      *name = c.name;
      *west = c.west;
    };
    std::vector<Line> lines = Report(p);
    EXPECT_NE(-1, IndexOf(lines, c.line)) << c.line;
  }
}

TEST_F(EnvironmentReportTest, MemoryWithoutOrWithAFailingExtendedFunction) {
  {
    // The override lasts until the end of its block. Meanwhile the extended function looks absent,
    // and the report must still write its six size lines, only without the load percentage.
    os::ProcedureOverride removed("kernel32.dll", "GlobalMemoryStatusEx", nullptr);
    std::vector<Line> lines = Report(DefaultEnvironmentPlatform());
    for (const Line& l : lines) EXPECT_EQ(std::string::npos, l.text.find("percent of memory in use")) << l.text;
    int first = IndexOf(lines, "[ENV] Total size of physical memory: ");
    ASSERT_NE(-1, first);
    // " KB" must be the last three characters. From the last ": " to the end there are at least 2
    // + 7 + 3 = 12 characters, so a small figure such as 512 has to be padded.
    for (int i = first; i < first + 6; ++i) {
      const std::string& t = lines[static_cast<size_t>(i)].text;
      EXPECT_EQ(t.size() - 3, t.find(" KB")) << t;
      EXPECT_GE(t.size() - t.rfind(": "), 2u + 7u + 3u) << "figures padded to seven places: " << t;
    }
    EXPECT_NE(std::string::npos, lines[static_cast<size_t>(first + 5)].text.find("Size of unreserved"));
  }
  {
    // A lambda without captures converts to a plain function pointer, first with its true
    // signature and then as the generic type the override takes. Here the function exists but
    // fails: no memory line may appear, yet the disk section must still follow.
    auto failing = [](os::MemoryStatusEx*) { return false; };
    os::ProcedureOverride replaced("kernel32.dll", "GlobalMemoryStatusEx",
                                   reinterpret_cast<os::Procedure>(static_cast<os::QueryMemoryStatusExFn>(failing)));
    std::vector<Line> lines = Report(DefaultEnvironmentPlatform());
    for (const Line& l : lines) {
      EXPECT_EQ(std::string::npos, l.text.find("memory")) << l.text;
    }
    EXPECT_NE(-1, IndexOf(lines, "[ENV] Total HD bytes: "));
  }
  {
    // Without the extended disk function the total must still agree with statvfs within one
    // percent. A product cut to 32 bits would be far off on a disk larger than 4 GB.
    os::ProcedureOverride removed("kernel32.dll", "GetDiskFreeSpaceExA", nullptr);
    std::vector<Line> lines = Report(DefaultEnvironmentPlatform());
    struct statvfs fs {};
    ASSERT_EQ(0, statvfs(".", &fs));
    double total = static_cast<double>(fs.f_blocks) * fs.f_frsize;
    std::string disk = Starting(lines, "[ENV] Total HD bytes: ").at(0);
    EXPECT_NEAR(total, static_cast<double>(NumberAfter(disk, "")), total * 0.01) << "no 32-bit wrap";
  }
}

TEST_F(EnvironmentReportTest, ProcessorNameLosesItsBlanks) {
  std::string path = registry_.Dir() + "/cpuinfo";
  // The model name has blanks before it and blanks and a tab after it, all of which must go. The
  // speed 1999.6 must be shown as 2000, so it is rounded and not cut.
  std::ofstream(path) << "processor\t: 0\nvendor_id\t: TestVendor\ncpu family\t: 6\nmodel\t\t: 85\n"
                         "model name\t:    Test CPU @ 2.00GHz \t \nstepping\t: 7\ncpu MHz\t\t: 1999.6\n\n";
  os::SetCpuInfoPathForTest(path.c_str());
  std::vector<Line> lines = Report(DefaultEnvironmentPlatform());
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Processor Name String: Test CPU @ 2.00GHz"));
  EXPECT_EQ("Test CPU @ 2.00GHz", Starting(lines, "[ENV] Processor Name String: ").at(0));
  EXPECT_EQ("TestVendor", Starting(lines, "[ENV] Processor Vendor Identifier: ").at(0));
  EXPECT_NE(std::string::npos, Starting(lines, "[ENV] Processor Identifier: ").at(0).find("Family 6 Model 85 Stepping 7"));
  EXPECT_EQ("2000", Starting(lines, "[ENV] Processor Speed: ").at(0));

  // Without a processor key the whole machine section is silent.
  os::SetCpuInfoPathForTest((registry_.Dir() + "/missing").c_str());
  lines = Report(DefaultEnvironmentPlatform());
  // Even the failure line for the up time must be absent, which shows that the section is skipped
  // and not tried in vain. The process list does not depend on it.
  for (const char* prefix : {"[ENV] Processor", "[ENV] Number of Processors", "[ENV] Total size", "[ENV] Total HD",
                             "[ENV] System up time", "[ENV] Could not get System", "[ENV] Local Time Zone"}) {
    EXPECT_EQ(-1, IndexOf(lines, prefix)) << prefix;
  }
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Running Process: "));
}

// Blanks and tabs are removed at both ends, in the caller's buffer, while those inside the text
// stay. Text made of nothing else becomes empty, the case in which both ends meet.
TEST_F(EnvironmentReportTest, StripBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"\tx", "x"}, {"y \t", "y"}, {" \t ", ""}, {"", ""}, {"mid dle", "mid dle"}};
  for (const Case& c : cases) {
    char buffer[32];
    strcpy(buffer, c.in);
    EnvironmentReport::StripBlanks(buffer);
    EXPECT_STREQ(c.out, buffer) << "'" << c.in << "'";
  }
}

TEST_F(EnvironmentReportTest, CatalogExaminesAtMostFiftyEntries) {
  const char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\Winsock2\\Parameters";
  {
    RegistryKey params(kParameters, false);
    ASSERT_TRUE(params.Create());
    // This value names the key that holds the catalog, and the loop below builds its entries under
    // the same name.
    ASSERT_TRUE(params.WriteString("Current_NameSpace_Catalog", "NameSpace_Catalog5"));
  }
  setenv("QTEST_WS_DIR", "/opt/ws", 1);
  for (int i = 1; i <= 60; ++i) {
    char path[256];
    // Entry keys count from 1 and are padded to twelve digits, as in 000000000001. Sixty are made,
    // so ten lie beyond the limit.
    snprintf(path, sizeof path, "%s\\NameSpace_Catalog5\\Catalog_Entries\\%012d", kParameters, i);
    RegistryKey entry(path, false);
    ASSERT_TRUE(entry.Create());
    ASSERT_TRUE(entry.WriteString("DisplayString", ("Provider " + std::to_string(i)).c_str()));
    // Entry 2 names its library through an environment reference stored as plain text.
    ASSERT_TRUE(entry.WriteString("LibraryPath", i == 2 ? "%QTEST_WS_DIR%/nsp2.so" : "/usr/lib/nsp.so"));
  }
  EnvironmentPlatform p = DefaultEnvironmentPlatform();
  std::set<std::string> seen;
  AllFilesVersioned(p, &seen);
  std::vector<Line> lines = Report(p);
  std::vector<std::string> files = Starting(lines, "[ENV] Winsock2 file: ");
  // Fatal, because files[49] is read below. That this one is provider 50 shows that the first
  // fifty entries are taken, in order.
  ASSERT_EQ(50u, files.size());
  EXPECT_EQ("Provider 1, Version: 1.2.3.4 (/usr/lib/nsp.so)", files[0]);
  EXPECT_EQ("Provider 2, Version: 1.2.3.4 (/opt/ws/nsp2.so)", files[1]);
  EXPECT_EQ("Provider 50, Version: 1.2.3.4 (/usr/lib/nsp.so)", files[49]);
  // Entry 2 needs two lookups: the text as stored is reported as absent, then the expanded path is
  // found, and the line shows the expanded one.
  EXPECT_TRUE(seen.count("%QTEST_WS_DIR%/nsp2.so")) << "asked as written first";
  EXPECT_EQ(-1, IndexOf(lines, "[ENV] Unable to find Winsock2"));
  unsetenv("QTEST_WS_DIR");
}

TEST_F(EnvironmentReportTest, XmlParserFourBeforeThree) {
  EnvironmentPlatform p = DefaultEnvironmentPlatform();
  // Returns the length without the terminator, 6 for "/sys32".
  p.systemDirectory = [](char* buffer, uint32_t) -> uint32_t {
    strcpy(buffer, "/sys32");
    return 6;
  };
  std::set<std::string> seen;
  AllFilesVersioned(p, &seen);
  std::vector<Line> lines = Report(p);
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Microsoft XML Parser 4.0: /sys32/msxml4.dll, Version: 1.2.3.4"));
  EXPECT_EQ(-1, IndexOf(lines, "[ENV] Microsoft XML Parser 3.0"));
  // Once parser 4.0 is found the search ends, so the file of 3.0 is not even asked for.
  EXPECT_FALSE(seen.count("/sys32/msxml3.dll"));

  // Replaces both version functions set above. With the file of 4.0 missing, 3.0 must take its
  // place.
  AllFilesVersioned(p, nullptr, {"/sys32/msxml4.dll"});
  lines = Report(p);
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Microsoft XML Parser 3.0: /sys32/msxml3.dll, Version: 1.2.3.4"));
  EXPECT_EQ(-1, IndexOf(lines, "[ENV] Microsoft XML Parser 4.0"));
}

TEST_F(EnvironmentReportTest, RegistryComponentsWhenPresent) {
  {
    RegistryKey tcp("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\ServiceProvider", false);
    ASSERT_TRUE(tcp.Create());
    ASSERT_TRUE(tcp.WriteString("ProviderPath", "/usr/lib/tcpip.so"));
    RegistryKey mdac("SOFTWARE\\Microsoft\\DataAccess", false);
    ASSERT_TRUE(mdac.Create());
    ASSERT_TRUE(mdac.WriteString("FullInstallVer", "2.81.1117.0"));
    RegistryKey ado("SOFTWARE\\Classes\\CLSID\\{00000507-0000-0010-8000-00AA006D2EA4}\\InprocServer32", false);
    ASSERT_TRUE(ado.Create());
    ASSERT_TRUE(ado.WriteString("", "/usr/lib/ado.so"));
  }
  // The registry names the two libraries, but the default platform finds no version for them, so
  // both lines turn into failures. The MDAC version is the registry value itself and needs no
  // file.
  std::vector<Line> lines = Report(DefaultEnvironmentPlatform());
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Unable to find TCP/IP provider"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] MDAC version: 2.81.1117.0"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Unable to find MSADO15.DLL Version information"));

  EnvironmentPlatform p = DefaultEnvironmentPlatform();
  AllFilesVersioned(p, nullptr);
  lines = Report(p);
  EXPECT_NE(-1, IndexOf(lines, "[ENV] TCP/IP provider (Winsock) File Version: 1.2.3.4 (/usr/lib/tcpip.so)"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] MSADO15.DLL: /usr/lib/ado.so, Version: 1.2.3.4"));
}

TEST_F(EnvironmentReportTest, HostAddresses) {
  EnvironmentPlatform p = DefaultEnvironmentPlatform();
  p.hostName = [](char* name, int) {
    strcpy(name, "box");
    return 0;
  };
  p.hostAddresses = [](const char* name, std::vector<uint32_t>* out) {
    EXPECT_STREQ("box", name);
    *out = {htonl(0x0A000001), htonl(0xC0A80102), htonl(0x7F000001)};
    return true;
  };
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "192.168.1.2", "127.0.0.1"}),
            Starting(Report(p), "[ENV] Local machine IP Address = "));

  p.hostAddresses = [](const char*, std::vector<uint32_t>*) { return false; };
  EXPECT_NE(-1, IndexOf(Report(p), "[ENV] HOSTINFO_ERROR"));

  // Once the sockets library has been started, the real lookup answers.
  ASSERT_EQ(0, os::StartSockets(0x0101));
  std::vector<Line> lines = Report(DefaultEnvironmentPlatform());
  // Balances the start above before any check is made, since the first report test requires a
  // start count of 0 and can run later in the same process when the order is changed.
  os::StopSockets();
  EXPECT_EQ(-1, IndexOf(lines, "[ENV] Unable to provide HostName"));
}

TEST_F(EnvironmentReportTest, FailedAccountLookupStillWritesTheProcessLines) {
  EnvironmentPlatform p = DefaultEnvironmentPlatform();
  // The failed lookup is logged with the error code at level 1, without the [ENV] prefix. The
  // logon line then follows with nothing in the place of the account, and the other process lines
  // are written as usual.
  p.lookupAccountSid = [](const os::SecurityId*, char*, uint32_t*, char*, uint32_t*) { return false; };
  p.lastError = [] { return 1332u; };
  std::vector<Line> lines = Report(p);
  int failure = IndexOf(lines, "LookupAccountSid Error:1332");
  ASSERT_NE(-1, failure);
  EXPECT_EQ(1, lines[static_cast<size_t>(failure)].level);
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Current Process logged on as: , Start Time: "));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Current Process: /"));
  EXPECT_NE(-1, IndexOf(lines, "[ENV] Current Process id: "));

  // Begins again with a new platform object, so that the token step is the only one that fails.
  p = DefaultEnvironmentPlatform();
  p.openProcessToken = [](os::TokenHandle*) { return false; };
  p.lastError = [] { return 5u; };
  EXPECT_NE(-1, IndexOf(Report(p), "OpenProcessToken Error:5"));
}

TEST_F(EnvironmentReportTest, ProcessListFallsBackToPerformanceData) {
  std::vector<std::string> direct = Starting(Report(DefaultEnvironmentPlatform()), "[ENV] Running Process: ");
  std::vector<std::string> fallback;
  {
    // Only the second report runs under this override. Without Process32Next the names have to
    // come from the performance data, and the end of the block restores the direct way.
    os::ProcedureOverride removed("kernel32.dll", "Process32Next", nullptr);
    fallback = Starting(Report(DefaultEnvironmentPlatform()), "[ENV] Running Process: ");
  }
  // The fallback is expected to list at most 256 processes, so a longer direct list counts as 256.
  // The margin of five covers processes that start or end between the two reports.
  size_t expected = direct.size() < 256 ? direct.size() : 256;
  EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(fallback.size()), 5);
  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  EXPECT_NE(fallback.end(), std::find(fallback.begin(), fallback.end(), self));
}

}  // namespace
