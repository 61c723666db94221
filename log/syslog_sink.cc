/*
 * Sends log records as single lines to a comma-separated list of syslog destinations. Open starts
 * the socket library and builds the host list, Poll connects the hosts that are down, and Write
 * formats a record once and sends it to those connected. Write never dials: it marks a lost host
 * as down and leaves it to a later Poll. Close drops the connections but keeps the list, which the
 * next Open rebuilds.
 */
#include "log/syslog_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log_event.h"
#include "log/syslog_sink_impl.h"
#include "port/ascii.h"

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AddressBytes(uint32_t address, int out[4]) {
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  for (int i = 0; i < 4; ++i) out[i] = b[i];
}

}  // namespace

// The sink keeps a reference to `config`, which must therefore outlive it.
std::unique_ptr<LogSink> MakeSyslogSink(const LoggerConfig& config) { return std::make_unique<SyslogSink>(config); }

void SyslogSink::Open() {
  if (!config_.SysLogEnabled || started_ || config_.SysLogHost.empty()) return;
  if (os::StartSockets(0x0101) != 0) return;
  // The fallback goes in first and is replaced only if the lookup succeeds, so a header always has
  // a host name.
  snprintf(localHostName_, sizeof localHostName_, "%s", "LocalHost");
  char name[kHostNameSize] = {};
  if (os::LocalHostName(name, sizeof name) == 0) snprintf(localHostName_, sizeof localHostName_, "%s", name);
  hosts_.clear();
  ParseHosts();
  started_ = true;
}

// Splits the list at commas, each entry being host[:port[/tcp]]. "a:1514/tcp,b" gives a on TCP
// port 1514 and b on UDP port 514.
void SyslogSink::ParseHosts() {
  const std::string& list = config_.SysLogHost;
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = list.substr(start, comma - start);
    start = comma + 1;

    SyslogHost h;
    h.port = os::HostToNetwork16(514);
    size_t colon = entry.find(':');
    if (colon != std::string::npos) {
      const char* number = entry.c_str() + colon + 1;
      char* end = nullptr;
      // `end` stops at the first character after the digits, which leaves "/tcp" to compare; with
      // any other suffix the host stays on datagrams.
      long port = strtol(number, &end, 10);
      h.port = os::HostToNetwork16(static_cast<uint16_t>(port));
      if (os::AsciiEqualNoCase(end, "/tcp")) {
        h.socketType = os::kStreamSocket;
        h.protocol = os::kTcpProtocol;
      }
      h.host = entry.substr(0, colon);
    } else {
      h.host = entry;
    }
    h.state = -1;
    hosts_.push_back(std::move(h));
  }
}

void SyslogSink::CloseHost(SyslogHost& h) {
  if (h.socket != os::kInvalidSocket) os::CloseSocket(h.socket);
  h.socket = os::kInvalidSocket;
}

void SyslogSink::Poll() {
  if (!started_) return;
  const SinkNoticeScope notices;
  const uint32_t now = ticks_();
  for (SyslogHost& h : hosts_) {
    // Unsigned subtraction keeps the pause right when the tick count wraps: tried at 0xFFFFFFF0
    // and now 0x10 is 32 ms, still under kRetryMs.
    if (h.state != 1 && h.tried && now - h.triedAt < kRetryMs) continue;
    if (h.socket == os::kInvalidSocket) {
      uint32_t address = os::ParseDottedAddress(h.host.c_str());
      bool resolved = address != 0xFFFFFFFFu;
      if (!resolved) {
        std::vector<uint32_t> addresses;
        if (os::ResolveHostAddresses(h.host.c_str(), &addresses) && !addresses.empty()) {
          address = addresses[0];
          resolved = true;
        } else if (os::LastSocketError() == 0) {
          // A failed lookup that set no error gets one here; 0 would equal the initial lastError
          // and the failure would go unreported.
          os::SetLastSocketError(os::kSocketNoData);
        }
      }
      os::SocketHandle s = resolved ? os::OpenSocket(h.socketType, h.protocol) : os::kInvalidSocket;
      if (s == os::kInvalidSocket) {
        h.tried = true;
        h.triedAt = now;
        int error = os::LastSocketError();
        // Retries that fail with the same error stay quiet; only a changed one is reported.
        if (error != h.lastError) {
          h.lastError = error;
          Report(4, "[DIAG] EVENT=Error_connecting_to_Syslog, ERROR=%d, EVENTMSG=\"Error connecting to %s\"", error,
                 h.host.c_str());
        }
        continue;
      }
      h.address = address;
      h.socket = s;
    }
    if (h.state == 1) continue;

    int a[4];
    AddressBytes(h.address, a);
    if (os::ConnectSocket(h.socket, h.address, h.port) == 0) {
      Report(4, "[DIAG] EVENT=Syslog_connected, EVENTMSG=\"Connected to %d.%d.%d.%d\"", a[0], a[1], a[2], a[3]);
      h.lastError = 0;
      h.state = 1;
      h.tried = false;
      // Switched only after connecting, so ConnectSocket above gives its final result at once.
      if (!config_.BlockingSyslog) os::SetSocketNonBlocking(h.socket, true);
    } else {
      int error = os::LastSocketError();
      // Only a host's first attempt reports a refusal; later ones find state 0 and fail silently.
      if (h.state == -1) {
        Report(4, "[DIAG] EVENT=Syslog_disconnected, ERROR=%d, EVENTMSG=\"Connect failed to %d.%d.%d.%d\"", error,
               a[0], a[1], a[2], a[3]);
      }
      h.lastError = error;
      // Closing the socket makes the next attempt resolve the host name again.
      CloseHost(h);
      h.state = 0;
      h.tried = true;
      h.triedAt = now;
    }
  }
}

std::string SyslogSink::FormatLine(const LogRecord& record) const {
  char line[512];
  // The facility sits above the low three bits, which hold the severity: facility 16 at level 4
  // gives 128 | 6 = 134.
  int priority = (config_.SysLogFacility * 8) | (record.level + 2);
  unsigned long number = RecordNumber(record.eventId, record.level);
  const char* message = record.message.Narrow();
  int n;
  if (config_.AddSyslogHeader) {
    const os::SystemTime& t = record.localTime;
    const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%s %02d %02d:%02d:%02d", month, t.day % 100, t.hour % 100, t.minute % 100,
             t.second % 100);
    n = snprintf(line, kLineLimit + 1, "<%d>%s %s %s {0x%X} %04d: (#%05lu) %s", priority, stamp, localHostName_,
                 config_.syslogTag.c_str(), record.threadId, sequence_, number, message);
  } else {
    n = snprintf(line, kLineLimit + 1, "<%d> %s {0x%X} %04d: (#%05lu) %s", priority, config_.syslogTag.c_str(),
                 record.threadId, sequence_, number, message);
  }
  if (n < 0) return std::string();
  // snprintf returns the uncut length, so a 700-character line is clamped to the 509 actually
  // written.
  return std::string(line, static_cast<size_t>(n) < kLineLimit ? static_cast<size_t>(n) : kLineLimit);
}

void SyslogSink::Write(const LogRecord& record) {
  if (!config_.SysLogEnabled || record.sinkNotice) return;
  if (!PassesThreshold(record.level, config_.SysLogLevel)) return;
  std::string line = FormatLine(record);
  line += '\n';
  // Advances once per record, whether or not a host receives it, and wraps from 9999 to 0 to fit
  // four digits.
  sequence_ = sequence_ >= 9999 ? 0 : sequence_ + 1;

  for (SyslogHost& h : hosts_) {
    if (h.socket == os::kInvalidSocket || h.state != 1) continue;
    bool stream = h.socketType == os::kStreamSocket;
    // A stream needs the line feed to separate records; a datagram is a record by itself and goes
    // without it.
    size_t length = stream ? line.size() : line.size() - 1;
    int sent = os::SendOnSocket(h.socket, line.data(), length);
    if (sent < 1 && !stream && os::LastSocketError() == os::kSocketConnectionRefused) {
      // The refusal belongs to an earlier datagram (an ICMP answer); datagrams
      // are not connections, so it is not a lost destination. Send this one again.
      sent = os::SendOnSocket(h.socket, line.data(), length);
    }
    if (sent >= 1) continue;
    int error = os::LastSocketError();
    h.lastError = error;
    // A full send buffer costs this host the record but not its connection.
    if (error == os::kSocketWouldBlock) continue;
    int a[4];
    AddressBytes(h.address, a);
    {
      const SinkNoticeScope notices;
      Report(4, "[DIAG] EVENT=Syslog_disconnected, ERROR=%d, EVENTMSG=\"Connection lost to %d.%d.%d.%d\"", error,
             a[0], a[1], a[2], a[3]);
    }
    CloseHost(h);
    h.state = 0;
    // A connection lost waits out the same pause as one refused: a
    // destination that accepts and drops at once is not dialled on every pass.
    h.tried = true;
    h.triedAt = ticks_();
  }
}

void SyslogSink::Close() {
  if (!started_) return;
  for (SyslogHost& h : hosts_) {
    CloseHost(h);
    h.lastError = 0;
    h.state = 0;
  }
  os::StopSockets();
  started_ = false;
}
