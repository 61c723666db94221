/*
 * Runs the event log sink against a datagram socket and a registry store kept in a temporary
 * directory, then checks what arrives in each. The fixture binds the socket and names it in an
 * environment variable before a sink is made; what the sink sends comes back through Received as
 * text to compare. Registration is checked by reading the source's key. The sink follows later
 * changes to config_, so a test can move the threshold while the sink is open.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "log/event_log_sink.h"
#include "platform/registry_key.h"
#include "tests/common/log_capture.h"
#include "tests/platform/temp_registry.h"

namespace {

const char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quorlen";

class EventLogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socketPath_ = registry_.Dir() + "/eventlog.sock";
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath_.c_str());
    ASSERT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
    setenv("QUORLEN_EVENTLOG_SOCKET", socketPath_.c_str(), 1);
    config_.syslogTag = "Quorlen";
    // With threshold 0 a level 1 record is already dropped, while records of level 0 and level 5
    // pass.
    config_.EventLogLevel = 0;
  }
  void TearDown() override {
    close(fd_);
    unlink(socketPath_.c_str());
    unsetenv("QUORLEN_EVENTLOG_SOCKET");
  }

  // The next report, or "" when none comes within `ms`.
  std::string Received(int ms = 500) {
    // One recv takes one whole datagram, so two reports are not run together. A failed or empty
    // read also gives "". A test that expects "" waits out the full time, so those calls pass 100
    // ms.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return "";
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

  // Event id 0 leaves the choice of id to the sink. No Flush follows, so the report has to go out
  // from Write itself.
  void Write(LogSink& sink, int level, const char* text, uint32_t eventId = 0) {
    os::SystemTime t;
    WideText message, source;
    message.Assign(text);
    sink.Write(LogRecord{t, 1, level, message, eventId, source});
  }

  static std::string Program() {
    char path[4096] = {};
    // readlink adds no terminator, so the string is built from the returned length; a failure (-1)
    // gives an empty string.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
  }

  TempRegistry registry_;
  std::string socketPath_;
  int fd_ = -1;
  LoggerConfig config_;
};

TEST_F(EventLogSinkTest, OpenRegistersTheSourceInTheStore) {
  auto sink = MakeEventLogSink(config_);
  sink->Open();
  RegistryKey key(kSourceKey, false);
  ASSERT_TRUE(key.Open(false));
  uint32_t types = 0;
  EXPECT_TRUE(key.ReadDword("TypesSupported", &types));
  // 7 is 1 + 2 + 4, the Windows bits for error, warning and information entries.
  EXPECT_EQ(7u, types);
  char file[4096];
  ASSERT_TRUE(key.ReadString("EventMessageFile", file, sizeof file));
  EXPECT_EQ(Program(), file);
  sink->Close();
}

// The leading numbers are syslog priorities, facility 1 times 8 plus the severity: 8 + 3 is an
// error for level 0, 8 + 4 a warning for level 2, 8 + 6 informational for level 5. The low 16 bits
// of a default id follow the level: 0x2710 is 10000 and 0xC350 is 50000. An id given by the caller
// goes out unchanged, 77 as 0x4D.
TEST_F(EventLogSinkTest, EntryTypesAndDefaultIds) {
  auto sink = MakeEventLogSink(config_);
  sink->Open();
  std::string pid = std::to_string(getpid());

  Write(*sink, 0, "queue overflow");
  std::string line = Received();
  EXPECT_EQ(0u, line.find("<11>")) << line;
  EXPECT_NE(std::string::npos, line.find(" Quorlen[" + pid + "]: EventID=0xEFFF2710 queue overflow")) << line;

  Write(*sink, 5, "always passes");
  line = Received();
  EXPECT_EQ(0u, line.find("<14>")) << line;
  EXPECT_NE(std::string::npos, line.find("EventID=0x6FFFC350 always passes")) << line;

  Write(*sink, 1, "above threshold 0");
  Write(*sink, 4, "detail");
  EXPECT_EQ("", Received(100));

  config_.EventLogLevel = 15;
  Write(*sink, 4, "detail, whatever the threshold");
  Write(*sink, 6, "beyond the table");
  EXPECT_EQ("", Received(100));

  // The open sink sees this change: the level 2 record below passes, which threshold 0 would have
  // stopped.
  config_.EventLogLevel = 2;
  Write(*sink, 2, "own id", 77);
  line = Received();
  EXPECT_EQ(0u, line.find("<12>")) << line;
  EXPECT_NE(std::string::npos, line.find("EventID=0x0000004D own id")) << line;
  Write(*sink, 3, "above threshold 2");
  EXPECT_EQ("", Received(100));

  sink->Close();
  Write(*sink, 0, "after close");
  EXPECT_EQ("", Received(100));
}

TEST_F(EventLogSinkTest, NoSourceWithoutAName) {
  config_.syslogTag.clear();
  auto sink = MakeEventLogSink(config_);
  sink->Open();
  Write(*sink, 0, "nobody hears");
  EXPECT_EQ("", Received(100));
  // With an empty name the source's path would shrink to this parent key, so it must not have been
  // created either.
  EXPECT_FALSE(RegistryKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", false).Open(false));
  sink->Close();
}

TEST_F(EventLogSinkTest, DisabledOrWithoutSocketNothingIsReported) {
  config_.EventLogEnabled = false;
  auto disabled = MakeEventLogSink(config_);
  disabled->Open();
  Write(*disabled, 0, "off");
  EXPECT_EQ("", Received(100));
  EXPECT_FALSE(RegistryKey(kSourceKey, false).Open(false));

  config_.EventLogEnabled = true;
  // Nothing is bound at this path. Received still listens on the fixture's own socket, so it also
  // shows that the report did not go there.
  setenv("QUORLEN_EVENTLOG_SOCKET", (registry_.Dir() + "/absent.sock").c_str(), 1);
  auto sink = MakeEventLogSink(config_);
  sink->Open();
  Write(*sink, 0, "lost quietly");
  EXPECT_EQ("", Received(100));
  sink->Close();
}

}  // namespace

namespace {

TEST_F(EventLogSinkTest, RegistrationLeftAloneWhenRightAndToldOnceWhenItCannotBeWritten) {
  LogCapture capture;
  {
    auto sink = MakeEventLogSink(config_);
    sink->SetReporter(&Logger());
    sink->Open();  // registers
    sink->Close();
  }
  ASSERT_TRUE(capture.Take().empty());
  {
    // Values already right: nothing is written, nothing said.
    auto sink = MakeEventLogSink(config_);
    sink->SetReporter(&Logger());
    sink->Open();
    sink->Close();
  }
  EXPECT_TRUE(capture.Take().empty());

  // A store that cannot be written (as the local machine's key is for a
  // process that is not elevated): the source still opens, and one line at
  // level 2 says why its entries lack their text.
  setenv("QUORLEN_REGISTRY", "/dev/null/quorlen-registry.db", 1);
  // The store's path runs through /dev/null, which is a device and not a directory, so no file can
  // be created below it, even by root.
  auto sink = MakeEventLogSink(config_);
  sink->SetReporter(&Logger());
  sink->Open();
  setenv("QUORLEN_REGISTRY", registry_.Path().c_str(), 1);
  auto lines = capture.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(2, lines[0].level);
  EXPECT_EQ(0u, lines[0].text.find("Event source 'Quorlen' could not be registered")) << lines[0].text;
  Write(*sink, 0, "still reported");
  EXPECT_NE(std::string::npos, Received().find("still reported"));
  sink->Close();
}

}  // namespace
