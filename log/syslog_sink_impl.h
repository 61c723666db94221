// The syslog sink's own state, open to tests: the destinations, the
// sequence number and the socket library's start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_sink.h"
#include "log/logger_config.h"
#include "port/clock.h"
#include "port/sockets.h"

struct SyslogHost {
  int32_t lastError = 0;
  int32_t state = -1;  // -1 set up and never tried, 0 not connected, 1 connected
  os::SocketHandle socket = os::kInvalidSocket;
  int32_t socketType = os::kDatagramSocket;
  int32_t protocol = 0;
  uint32_t address = 0;  // IPv4, network byte order; filled when the socket is made
  uint16_t port = 0;     // network byte order
  std::string host;
  bool tried = false;    // a connection was tried and failed, or was lost...
  uint32_t triedAt = 0;  // ...at this tick count
};

class SyslogSink : public LogSink {
 public:
  static constexpr size_t kLineLimit = 509;
  static constexpr size_t kHostNameSize = 257;
  // A destination that could not be reached, or whose connection was lost,
  // is tried again after this long at the earliest, however often the
  // logging thread passes.
  static constexpr uint32_t kRetryMs = 200;
  using TickSource = uint32_t (*)();

  explicit SyslogSink(const LoggerConfig& config, TickSource ticks = &os::TickCount)
      : config_(config), ticks_(ticks) {}
  ~SyslogSink() override { Close(); }

  void Open() override;   // start syslog
  void Poll() override;   // the connection pass
  void Write(const LogRecord& record) override;
  int32_t HighestLevel() const override { return config_.SysLogEnabled ? config_.SysLogLevel : INT32_MIN; }
  void Close() override;  // stop syslog

  // The line for a record, without its line feed.
  std::string FormatLine(const LogRecord& record) const;

  const std::vector<SyslogHost>& Hosts() const { return hosts_; }
  int32_t SequenceNumber() const { return sequence_; }
  void SetSequenceNumber(int32_t n) { sequence_ = n; }
  bool LibraryStarted() const { return started_; }
  const char* LocalHostName() const { return localHostName_; }

 private:
  void ParseHosts();
  void CloseHost(SyslogHost& h);

  const LoggerConfig& config_;
  TickSource ticks_;
  std::vector<SyslogHost> hosts_;
  char localHostName_[kHostNameSize] = {};
  bool started_ = false;
  int32_t sequence_ = 0;
};
