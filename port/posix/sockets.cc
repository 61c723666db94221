/*
 * Puts an interface with its own error numbers over the system's IPv4 sockets. A process-wide
 * count of starts gates the calls that look up names, open, connect and send: while it is zero
 * they fail with kSocketsNotStarted. The reason for a failed socket operation goes to a per-thread
 * variable, so LastSocketError must be asked on the same thread before another failure replaces
 * it; success does not clear it. Addresses stay in network byte order from parsing or lookup
 * through to connecting and formatting.
 */
#include "port/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace os {

namespace {

// Numbers of the socket interface that only this file gives out.
constexpr int kFault = 10014;
constexpr int kInvalidArgument = 10022;
constexpr int kSocketTypeNotSupported = 10044;
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;

std::atomic<int> startups{0};
thread_local int lastError = 0;

// An errno value in the socket interface's numbering.
int SocketErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // Where both names have one value, a second case label for it would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10035;  // a non-blocking connect under way
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An errno value without an entry above is reported like EINVAL.
    default: return 10022;
  }
}

bool Started() {
  if (startups.load() > 0) return true;
  lastError = kSocketsNotStarted;
  return false;
}

// Takes errno as an argument so that it is read before another call can change it. OpenSocket
// ignores the result, since its own failure value is a handle.
int Fail(int error) {
  lastError = SocketErrorFromErrno(error);
  return kSocketError;
}

}  // namespace

// Tests the low byte only: 0x0101 passes, 0x0100 is refused. A refusal is returned directly,
// leaves lastError alone and adds nothing to the count, so it needs no matching StopSockets.
int StartSockets(uint16_t version) {
  // Version 1.1 or later is all the callers ask for and all there is.
  if ((version & 0xFF) < 1) return kInvalidArgument;
  startups.fetch_add(1);
  return 0;
}

int StopSockets() {
  int n = startups.load();
  // A failed exchange reloads n, so racing stops cannot take the count below zero. From 1, the
  // exchange stores 0 while n stays 1, which reports success; the next call finds 0 and fails.
  while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n > 0) return 0;
  lastError = kSocketsNotStarted;
  return kSocketError;
}

int SocketStartCount() { return startups.load(); }

int LastSocketError() { return lastError; }
void SetLastSocketError(int error) { lastError = error; }

int LocalHostName(char* name, int size) {
  if (!Started()) return kSocketError;
  if (!name || size <= 0) {
    lastError = kFault;
    return kSocketError;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return Fail(errno);
  // The terminator needs room too: a five-letter name takes a size of 6. A name that does not fit
  // is refused, not cut.
  if (strlen(host) + 1 > static_cast<size_t>(size)) {
    lastError = kFault;
    return kSocketError;
  }
  strcpy(name, host);
  return 0;
}

uint32_t ParseDottedAddress(const char* text) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
  return a.s_addr;
}

// Once past the start check the list is emptied, so a failed lookup leaves no old addresses in it.
// The resolver's order is kept and repeats are dropped.
bool ResolveHostAddresses(const char* name, std::vector<uint32_t>* addresses) {
  if (!Started()) return false;
  addresses->clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) {
    switch (rc) {
      case EAI_AGAIN: lastError = kTryAgain; break;
      case EAI_FAIL: lastError = kNoRecovery; break;
#ifdef EAI_NODATA
      case EAI_NODATA: lastError = kSocketNoData; break;
#endif
      // Only for this result does errno hold the reason.
      case EAI_SYSTEM: lastError = SocketErrorFromErrno(errno); break;
      default: lastError = kHostNotFound; break;
    }
    return false;
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (uint32_t b : *addresses) seen = seen || b == a;
    if (!seen) addresses->push_back(a);
  }
  freeaddrinfo(list);
  return true;
}

SocketHandle OpenSocket(int type, int protocol) {
  if (!Started()) return kInvalidSocket;
  int kind = type == kStreamSocket ? SOCK_STREAM : type == kDatagramSocket ? SOCK_DGRAM : -1;
  if (kind < 0) {
    lastError = kSocketTypeNotSupported;
    return kInvalidSocket;
  }
  // Close-on-exec is set as the socket is created, so a program started by another thread cannot
  // inherit it. A protocol other than kTcpProtocol becomes 0, the default for the type.
  int s = socket(AF_INET, kind | SOCK_CLOEXEC, protocol == kTcpProtocol ? IPPROTO_TCP : 0);
  if (s < 0) {
    Fail(errno);
    return kInvalidSocket;
  }
  return s;
}

int ConnectSocket(SocketHandle s, uint32_t address, uint16_t port) {
  if (!Started()) return kSocketError;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The port must arrive in network byte order, as HostToNetwork16 gives it.
  to.sin_port = port;
  to.sin_addr.s_addr = address;
  int rc;
  do {
    rc = connect(static_cast<int>(s), reinterpret_cast<sockaddr*>(&to), sizeof to);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : Fail(errno);
}

int SendOnSocket(SocketHandle s, const char* data, size_t length) {
  if (!Started()) return kSocketError;
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL, a connection closed by the peer could end the process with SIGPIPE;
    // this way it comes back as EPIPE, reported as 10054. The count returned may be less than
    // length, and the caller must send the rest.
    n = send(static_cast<int>(s), data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int SetSocketNonBlocking(SocketHandle s, bool nonBlocking) {
  int flags = fcntl(static_cast<int>(s), F_GETFL);
  if (flags < 0) return Fail(errno);
  // Changes one bit of the flags just read, so the descriptor's other status flags survive.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(static_cast<int>(s), F_SETFL, flags) == 0 ? 0 : Fail(errno);
}

int CloseSocket(SocketHandle s) { return close(static_cast<int>(s)) == 0 ? 0 : Fail(errno); }

std::string FormatDottedAddress(uint32_t address) {
  char dotted[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  inet_ntop(AF_INET, &in, dotted, sizeof dotted);
  return dotted;
}

uint16_t HostToNetwork16(uint16_t value) { return htons(value); }

}  // namespace os
