/*
 * Exercises the syslog sink over real loopback sockets, first alone and then behind the running
 * logger. In the fixture tests one thread does everything: Open reads the host list, Poll makes
 * the connections, Write sends a record, and a Receiver plays the destination. Poll has to come
 * before a Write that should arrive. The sink's reports about its connections go into the queue of
 * the global logger, where the fixture collects them, so that queue is shared between tests and
 * drained around each. Retry timing is checked with a settable tick counter. The last test uses a
 * server that resets each connection and counts how often it is dialled.
 */
#include "log/syslog_sink_impl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/debug_logger.h"
#include "log/log_message.h"
#include "log/syslog_sink.h"
#include "tests/log/log_test_support.h"
#include "tests/platform/temp_registry.h"
#include "thread/timer_thread.h"

namespace {

// A socket bound to 127.0.0.1 on a port of the system's choosing.
class Receiver {
 public:
  // With `listening` false a stream socket holds its port but refuses connects, which the refusal
  // tests rely on; Listen can turn it into a working server later.
  Receiver(int type, bool listening) {
    fd_ = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, which lets the system pick a free port; getsockname then reads
    // back which one it was.
    EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) {
      EXPECT_EQ(0, listen(fd_, 4));
    }
  }
  ~Receiver() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  int port() const { return port_; }
  int fd() const { return fd_; }

  // The next datagram, or "" after a second.
  std::string Datagram() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return "";
    char buf[2048];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  // Blocks until a connection is there, so call it after the Poll that connects. The kernel
  // completes the handshake from the listen backlog, which is why Poll can succeed on the same
  // thread before this runs. It overwrites peer_, so drop an earlier peer first.
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  void Listen() { EXPECT_EQ(0, listen(fd_, 4)); }
  void DropPeer() {
    close(peer_);
    // Marks the descriptor as closed so the destructor does not close the same number again, which
    // might by then belong to another socket.
    peer_ = -1;
  }
  // Reads a stream until `count` line feeds arrived (or a second passed).
  std::string Lines(int count) {
    // Returns whatever arrived, so the result can be short after a timeout or a closed stream, and
    // can hold more than `count` lines when several come in one read. The one-second wait starts
    // afresh for each chunk.
    std::string out;
    while (std::count(out.begin(), out.end(), '\n') < count) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 1000) != 1) break;
      char buf[2048];
      ssize_t n = recv(peer_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

// Namespace scope because the sink takes a plain function as its tick source, which cannot carry
// state. The value survives from test to test, so each test that uses it sets it before building
// its sink.
std::atomic<uint32_t> fakeTicks{0};
uint32_t FakeTicks() { return fakeTicks.load(); }

class SyslogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger().SetRunningForTest(true);
    // Discards what an earlier test left in the shared queue; otherwise the exact notice counts
    // below would be off.
    Logger().TakeQueuedForTest();
    config_.syslogTag = "Quorlen";
    // High enough that the levels used here pass; tests of the threshold lower it. The fixed time
    // below appears in the header as "Jul 06 10:30:05".
    config_.SysLogLevel = 15;
    time_.year = 2024;
    time_.month = 7;
    time_.day = 6;
    time_.hour = 10;
    time_.minute = 30;
    time_.second = 5;
  }
  void TearDown() override {
    Logger().TakeQueuedForTest();
    Logger().SetRunningForTest(false);
  }

  // What the sinks given the logger as their reporter said about their
  // connections since the last call.
  std::vector<std::string> Notices() {
    std::vector<std::string> out;
    // Taking empties the queue, so a second call returns only newer notices. Tests also call this
    // just to throw away the connect notice.
    for (auto& e : Logger().TakeQueuedForTest()) {
      EXPECT_EQ(4, e->level);
      out.push_back(e->message.Narrow());
    }
    return out;
  }

  static int Count(const std::vector<std::string>& notices, const std::string& part) {
    int n = 0;
    // Adds one for each notice containing `part`, however often the text occurs within it.
    for (const auto& s : notices) n += s.find(part) != std::string::npos;
    return n;
  }

  // Event id 0 makes the line carry level * 10000 as its number, so level 2 gives (#20000). The
  // default thread shows up as {0x1A4}.
  void Write(SyslogSink& sink, int level, const char* text, uint32_t eventId = 0, uint32_t thread = 0x1A4) {
    WideText message, source;
    message.Assign(text);
    sink.Write(LogRecord{time_, thread, level, message, eventId, source});
  }

  LoggerConfig config_;
  os::SystemTime time_;
};

TEST_F(SyslogSinkTest, HostListSyntax) {
  // Covers the forms of an entry: no port (514 is used), a port with a protocol, the protocol in
  // capitals, and an explicit udp. Ports are stored in network byte order, hence htons in the
  // checks. Poll is not called, so each state stays at -1, not yet tried.
  config_.SysLogHost = "10.0.0.5,10.0.0.6:1514/tcp,loghost:1468/TCP,bad:99/udp";
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  ASSERT_TRUE(sink.LibraryStarted());
  ASSERT_EQ(4u, sink.Hosts().size());
  const auto& h = sink.Hosts();
  EXPECT_EQ("10.0.0.5", h[0].host);
  EXPECT_EQ(htons(514), h[0].port);
  EXPECT_EQ(os::kDatagramSocket, h[0].socketType);
  EXPECT_EQ(0, h[0].protocol);
  EXPECT_EQ("10.0.0.6", h[1].host);
  EXPECT_EQ(htons(1514), h[1].port);
  EXPECT_EQ(os::kStreamSocket, h[1].socketType);
  EXPECT_EQ(os::kTcpProtocol, h[1].protocol);
  EXPECT_EQ(os::kStreamSocket, h[2].socketType);
  EXPECT_EQ(os::kDatagramSocket, h[3].socketType);
  EXPECT_EQ(htons(99), h[3].port);
  for (const auto& host : h) {
    EXPECT_EQ(-1, host.state);
    EXPECT_EQ(os::kInvalidSocket, host.socket);
  }
  char name[256] = {};
  // One byte less than the zeroed buffer, so the name stays terminated even if it is cut.
  gethostname(name, sizeof name - 1);
  EXPECT_STREQ(name, sink.LocalHostName());
  sink.Close();
  EXPECT_FALSE(sink.LibraryStarted());
}

TEST_F(SyslogSinkTest, NothingStartsWithoutDestinationsOrWhenDisabled) {
  // The count is compared before and after, so neither an empty host list nor a disabled sink may
  // start the socket library, even briefly.
  int before = os::SocketStartCount();
  SyslogSink empty(config_);
  empty.Open();
  EXPECT_FALSE(empty.LibraryStarted());
  config_.SysLogHost = "127.0.0.1";
  config_.SysLogEnabled = false;
  SyslogSink disabled(config_);
  disabled.Open();
  EXPECT_FALSE(disabled.LibraryStarted());
  EXPECT_EQ(before, os::SocketStartCount());
}

TEST_F(SyslogSinkTest, UdpLinesCarryPriorityHeaderAndNoLineFeed) {
  Receiver rx(SOCK_DGRAM, false);
  config_.SysLogHost = "127.0.0.1:" + std::to_string(rx.port());
  config_.SysLogFacility = 16;
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  sink.Poll();
  std::vector<std::string> notices = Notices();
  ASSERT_EQ(1u, notices.size());
  EXPECT_EQ("[DIAG] EVENT=Syslog_connected, EVENTMSG=\"Connected to 127.0.0.1\"", notices[0]);

  Write(sink, 1, "Database connection failed");
  std::string expected = std::string("<131>Jul 06 10:30:05 ") + sink.LocalHostName() +
                         " Quorlen {0x1A4} 0000: (#10000) Database connection failed";
  EXPECT_EQ(expected, rx.Datagram());
  // A nonzero id is printed as its low 16 bits in five decimal digits: 0x12345 keeps 0x2345, which
  // is 9029, shown as 09029. The sequence number has moved from 0000 to 0001.
  Write(sink, 3, "with id", 0x12345);
  EXPECT_EQ(std::string("<133>Jul 06 10:30:05 ") + sink.LocalHostName() + " Quorlen {0x1A4} 0001: (#09029) with id",
            rx.Datagram());
  sink.Close();
}

TEST_F(SyslogSinkTest, PlainLayoutPrioritiesAndThreshold) {
  config_.AddSyslogHeader = false;
  config_.SysLogFacility = 2;
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.SetSequenceNumber(42);
  WideText message, source;
  message.Assign("Processing complete");
  EXPECT_EQ("<20> Quorlen {0x1A4} 0042: (#20000) Processing complete",
            sink.FormatLine(LogRecord{time_, 0x1A4, 2, message, 0, source}));

  // The prefixes fit facility * 8 combined by bitwise OR with level + 2. Facility 16 and level 1
  // give 128 | 3 = 131. The last case tells OR from addition: 184 | 17 is 185, while a sum would
  // be 201.
  struct Case {
    int facility, level;
    const char* prefix;
  } cases[] = {{0, 0, "<2>"}, {0, 5, "<7>"}, {0, 7, "<9>"}, {16, 1, "<131>"}, {23, 15, "<185>"}};
  for (const Case& c : cases) {
    // Changed after the sink was built and still expected to take effect, so the sink reads the
    // fixture's config at each call and config_ must outlive it.
    config_.SysLogFacility = c.facility;
    EXPECT_EQ(0u, sink.FormatLine(LogRecord{time_, 1, c.level, message, 0, source}).find(c.prefix)) << c.prefix;
  }

  Receiver rx(SOCK_DGRAM, false);
  config_.SysLogHost = "127.0.0.1:" + std::to_string(rx.port());
  config_.SysLogFacility = 0;
  config_.SysLogLevel = 2;
  sink.Open();
  sink.Poll();
  // Level 3 is held back by the threshold of 2, yet level 5 passes it. The first datagram read
  // must therefore be the level 5 one.
  Write(sink, 3, "above the threshold");
  Write(sink, 5, "level five passes");
  std::string line = rx.Datagram();
  EXPECT_NE(std::string::npos, line.find("level five passes")) << line;
  // The sequence started at 42 and only the one sent record advanced it; the FormatLine calls
  // above leave it alone.
  EXPECT_EQ(43, sink.SequenceNumber()) << "records above the threshold are not composed";
  sink.Close();
}

TEST_F(SyslogSinkTest, LineIsCutAt509Characters) {
  Receiver rx(SOCK_DGRAM, false);
  config_.SysLogHost = "127.0.0.1:" + std::to_string(rx.port());
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  sink.Poll();
  std::string text(600, 'm');
  Write(sink, 2, text.c_str());
  std::string line = rx.Datagram();
  // The limit covers the whole line, header included, so the 600 characters of text lose their
  // end. The last byte being 'm' shows that nothing is appended after the cut.
  EXPECT_EQ(509u, line.size());
  EXPECT_EQ('m', line.back());
  sink.Close();
}

TEST_F(SyslogSinkTest, SequenceNumberWrapsAfter9999) {
  config_.SysLogHost = "127.0.0.1:9";  // never polled: nothing is connected
  config_.AddSyslogHeader = false;
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  // Records are numbered even with no connection: 10000 writes starting at 0 run through 9999 and
  // come back to 0.
  for (int i = 0; i < 10000; ++i) Write(sink, 2, "x");
  EXPECT_EQ(0, sink.SequenceNumber());
  sink.SetSequenceNumber(9999);
  WideText message, source;
  message.Assign("x");
  EXPECT_NE(std::string::npos, sink.FormatLine(LogRecord{time_, 1, 2, message, 0, source}).find(" 9999: "));
  Write(sink, 2, "x");
  EXPECT_NE(std::string::npos, sink.FormatLine(LogRecord{time_, 1, 2, message, 0, source}).find(" 0000: "));
  sink.Close();
}

TEST_F(SyslogSinkTest, TcpLossIsReportedOnceAndTheNextPassReconnects) {
  Receiver rx(SOCK_STREAM, true);
  config_.SysLogHost = "127.0.0.1:" + std::to_string(rx.port()) + "/tcp";
  // The tick counter stands still until the test moves it, so the loss below happens at tick 7000
  // and the 200 ms pause ends at exactly 7200.
  fakeTicks = 7000;
  SyslogSink sink(config_, &FakeTicks);
  sink.SetReporter(&Logger());
  sink.Open();
  sink.Poll();
  rx.Accept();
  EXPECT_EQ(1, Count(Notices(), "Syslog_connected"));
  Write(sink, 2, "first");
  std::string got = rx.Lines(1);
  const std::string tail = "(#20000) first\n";
  // The text must be found exactly at the end of what was read, so the line feed closes the line
  // and nothing follows it.
  EXPECT_EQ(got.size() - tail.size(), got.find(tail)) << got;

  rx.DropPeer();
  int writes = 0;
  // The first send after the peer has gone can still succeed, because the reset only comes back in
  // answer to it. The loop keeps writing with short sleeps until a send fails, and gives up after
  // 200 writes.
  while (sink.Hosts()[0].state == 1 && writes < 200) {
    Write(sink, 2, "into the void");
    ++writes;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(0, sink.Hosts()[0].state);
  std::vector<std::string> notices = Notices();
  EXPECT_EQ(1, Count(notices, "Connection lost to 127.0.0.1"));
  EXPECT_EQ(1, Count(notices, "EVENT=Syslog_disconnected, ERROR=10054"));
  EXPECT_EQ(os::kSocketConnectionReset, sink.Hosts()[0].lastError);

  // A lost connection waits out the pause of a refused one before the next try.
  fakeTicks = 7199;
  sink.Poll();
  EXPECT_EQ(0, sink.Hosts()[0].state);
  fakeTicks = 7200;
  sink.Poll();
  rx.Accept();
  EXPECT_EQ(1, Count(Notices(), "[DIAG] EVENT=Syslog_connected, EVENTMSG=\"Connected to 127.0.0.1\""));
  Write(sink, 1, "second");
  EXPECT_NE(std::string::npos, rx.Lines(1).find("second\n"));
  sink.Close();
  EXPECT_EQ(os::kInvalidSocket, sink.Hosts()[0].socket);
}

// The sink's own notices reach the other sinks but are never sent to syslog,
// so a notice is never what finds a connection lost.
TEST_F(SyslogSinkTest, ItsOwnNoticesAreNotSentToSyslog) {
  Receiver rx(SOCK_STREAM, true);
  config_.SysLogHost = "127.0.0.1:" + std::to_string(rx.port()) + "/tcp";
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  sink.Poll();
  rx.Accept();
  std::vector<std::unique_ptr<LogEvent>> queued = Logger().TakeQueuedForTest();
  ASSERT_EQ(1u, queued.size());
  EXPECT_TRUE(queued[0]->sinkNotice);
  WideText source;
  // Passes the notice back as the logger would, with its sinkNotice flag. The sequence number
  // staying at 0 shows it was dropped before being composed.
  sink.Write(LogRecord{time_, 0x1A4, 4, queued[0]->message, 0, source, false, queued[0]->sinkNotice});
  EXPECT_EQ(0, sink.SequenceNumber());
  Write(sink, 2, "a record");
  // The record is the first line the destination receives.
  const std::string got = rx.Lines(1);
  EXPECT_EQ(std::string::npos, got.find("Syslog_connected")) << got;
  EXPECT_EQ(got.size() - std::string("(#20000) a record\n").size(), got.find("(#20000) a record\n")) << got;
  sink.Close();
}

TEST_F(SyslogSinkTest, RefusedConnectIsReportedOnceThenSilent) {
  Receiver bound(SOCK_STREAM, false);  // holds the port without listening
  config_.SysLogHost = "127.0.0.1:" + std::to_string(bound.port()) + "/tcp";
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  // Three passes against a refusing port must leave a single notice, and the write further down
  // must add none.
  for (int i = 0; i < 3; ++i) sink.Poll();
  std::vector<std::string> notices = Notices();
  ASSERT_EQ(1u, notices.size());
  EXPECT_EQ("[DIAG] EVENT=Syslog_disconnected, ERROR=10061, EVENTMSG=\"Connect failed to 127.0.0.1\"", notices[0]);
  EXPECT_EQ(0, sink.Hosts()[0].state);
  EXPECT_EQ(os::kSocketConnectionRefused, sink.Hosts()[0].lastError);
  Write(sink, 2, "nowhere to go");
  EXPECT_TRUE(Notices().empty());
  sink.Close();
}

TEST_F(SyslogSinkTest, AnUnreachableDestinationIsTriedAtMostOncePer200Ms) {
  Receiver server(SOCK_STREAM, false);  // refuses until it listens
  config_.SysLogHost = "127.0.0.1:" + std::to_string(server.port()) + "/tcp";
  fakeTicks = 5000;
  SyslogSink sink(config_, &FakeTicks);
  sink.SetReporter(&Logger());
  sink.Open();
  sink.Poll();
  ASSERT_EQ(0, sink.Hosts()[0].state);
  server.Listen();  // from now on a connect would succeed
  // None of these passes may connect although the server now listens, since the clock still shows
  // the tick of the failed attempt.
  for (int i = 0; i < 100; ++i) sink.Poll();
  fakeTicks = 5199;
  sink.Poll();
  EXPECT_EQ(0, sink.Hosts()[0].state) << "no new attempt within 200 ms of the failed one";
  fakeTicks = 5200;
  sink.Poll();
  EXPECT_EQ(1, sink.Hosts()[0].state);
  EXPECT_EQ(1, Count(Notices(), "EVENT=Syslog_connected"));
  sink.Close();
}

TEST_F(SyslogSinkTest, UdpToAClosedPortIsNotALostConnection) {
  int port;
  {
    // Bound only to learn a port number; leaving the block closes the socket, so nothing receives
    // there.
    Receiver gone(SOCK_DGRAM, false);
    port = gone.port();
  }
  config_.SysLogHost = "127.0.0.1:" + std::to_string(port);
  SyslogSink sink(config_);
  sink.SetReporter(&Logger());
  sink.Open();
  sink.Poll();
  Notices();
  for (int i = 0; i < 5; ++i) {
    Write(sink, 2, "datagram");
    // Gives the ICMP "port unreachable" answer time to arrive, since it can surface as an error on
    // a later send. The sink must not take that for a lost connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(0, Count(Notices(), "Connection lost"));
  EXPECT_EQ(1, sink.Hosts()[0].state);
  sink.Close();
}

TEST_F(SyslogSinkTest, FactoryMakesTheSink) {
  Receiver rx(SOCK_DGRAM, false);
  config_.SysLogHost = "127.0.0.1:" + std::to_string(rx.port());
  // No reporter is set here, so this also covers a sink that has nobody to tell about its
  // connections.
  std::unique_ptr<LogSink> sink = MakeSyslogSink(config_);
  sink->Open();
  sink->Poll();
  WideText message, source;
  message.Assign("through the interface");
  sink->Write(LogRecord{time_, 7, 2, message, 0, source});
  EXPECT_NE(std::string::npos, rx.Datagram().find("through the interface"));
  sink->Close();
}

// A syslog destination on loopback that accepts every connection and resets
// it at once.
class DroppingServer {
 public:
  DroppingServer() {
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_.fd(), POLLIN, 0};
        // The short timeout lets the loop see stop_ within about 10 ms, so the destructor's join
        // does not hang when nobody connects.
        if (poll(&p, 1, 10) != 1) continue;
        const int peer = accept(listener_.fd(), nullptr, nullptr);
        if (peer < 0) continue;
        ++accepted_;
        // Lingering for zero seconds makes close send a reset instead of an orderly shutdown.
        linger reset{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(peer);
      }
    });
  }
  ~DroppingServer() {
    stop_ = true;
    // Joined before the members are destroyed, because the thread still uses listener_ and the
    // counters.
    thread_.join();
  }
  int Port() const { return listener_.port(); }
  int Accepted() const { return accepted_.load(); }

 private:
  Receiver listener_{SOCK_STREAM, true};
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Neither the sink's own notices nor the logging thread's quick passes make
// it dial such a destination more than once per pause of 200 ms.
// Fires once; its firing shows the timer thread is past its start-up lines.
class WarmUpTimer : public Timer {
 public:
  void OnTimer() override { fired.Set(); }
  Event fired{true, false};
};

TEST(SyslogThroughTheLogger, ADestinationThatDropsEveryConnectionIsDialledAtMostOncePerPause) {
  // The timer thread's own start notices must not be what finds the first
  // connection lost.
  WarmUpTimer warmUp;
  warmUp.SetInterval(0);
  ScheduleTimer(&warmUp);
  // The wait also keeps warmUp, a local object, alive until the timer thread has called it.
  ASSERT_EQ(1, warmUp.fired.Wait(10000));
  DroppingServer server;
  TempDir dir;
  // A store the event source can be registered in: an earlier test may
  // leave one that cannot be written, and the level-2 line saying so would
  // be a record sent over the first connection.
  TempRegistry registry;
  LoggerSettings settings;
  std::strcpy(settings.applicationName.get(), "Quorlen");
  const std::string file = dir.File("syslog.txt");
  std::strcpy(settings.DebugLogFile.get(), file.c_str());
  settings.DebugLogLevel = 4;
  // Level 4 is the level of the sink's notices, so the threshold does not hold them back from
  // syslog; only their flag does. The file gets the same level so that they can be found there.
  settings.SysLogLevel = 4;
  snprintf(settings.SysLogHost.get(), LoggerSettings::kHostListSize, "127.0.0.1:%d/tcp", server.Port());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(StartLogger(settings));
  // Nothing logged: the notice of the first connection is not sent over it,
  // so nothing finds it lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The 300 ms sleep is longer than the pause, so a connection found lost in that time would have
  // been dialled again and counted.
  EXPECT_LE(server.Accepted(), 1);
  // Records find each connection lost in turn.
  for (int i = 0; i < 40; ++i) {
    LogMessage(2, "record %d", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopLogger();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(server.Accepted(), 1);
  // One dial at the start, one for each full pause, and one to spare: over 750 ms that allows 2 +
  // 3 = 5. The time is taken after StopLogger so it covers dials made while stopping.
  EXPECT_LE(server.Accepted(), 2 + elapsed / 200) << "over " << elapsed << " ms";
  const std::string text = logtest::ReadFile(file);
  EXPECT_GE(logtest::CountOf(text, "EVENT=Syslog_connected"), 1u);
  // All 40 records must reach the file, however often the syslog connection was lost meanwhile.
  // The file is read only after StopLogger.
  EXPECT_EQ(40u, logtest::CountOf(text, "} record "));
}

}  // namespace
