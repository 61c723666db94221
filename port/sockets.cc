/*
 * Wraps the POSIX IPv4 socket calls so that failures read as in Windows Sockets: the caller gets
 * an error value and finds the reason in a per-thread lastError. WsaStartup comes first, since the
 * name queries, socket creation, connect and send refuse to work while the process-wide start-up
 * count is zero. Values of errno pass through WsaErrorFromErrno before they are stored. Success
 * leaves the old lastError in place, so it means something only after a failure.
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

namespace {

std::atomic<int> startups{0};
thread_local int lastError = 0;

bool Started() {
  if (startups.load() > 0) return true;
  lastError = WSANOTINITIALISED;
  return false;
}

// Answers SOCKET_ERROR so that callers can return it directly; WsaSocket drops it, as its own
// failure value is INVALID_SOCKET.
int Fail(int error) {
  lastError = WsaErrorFromErrno(error);
  return SOCKET_ERROR;
}

}  // namespace

int WsaErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Where both names share one value, a second case label for it would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect under way
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// A refused version returns its error number directly and changes neither the count nor lastError.
int WsaStartup(uint16_t version) {
  // Version 1.1 or later is all the callers ask for and all there is.
  if ((version & 0xFF) < 1) return WSAEINVAL;
  startups.fetch_add(1);
  return 0;
}

int WsaCleanup() {
  int n = startups.load();
  // A failed exchange reloads n, so the count cannot drop below zero: when two threads clean up a
  // count of 1, one takes it to 0 and the other sees 0 and fails.
  while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n > 0) return 0;
  lastError = WSANOTINITIALISED;
  return SOCKET_ERROR;
}

int WsaStartupCount() { return startups.load(); }

int WsaGetLastError() { return lastError; }
void WsaSetLastError(int error) { lastError = error; }

int WsaGetHostName(char* name, int size) {
  if (!Started()) return SOCKET_ERROR;
  if (!name || size <= 0) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return Fail(errno);
  // The terminator needs room too: a host name of 3 characters needs a size of 4. A smaller buffer
  // is left untouched.
  if (strlen(host) + 1 > static_cast<size_t>(size)) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  strcpy(name, host);
  return 0;
}

uint32_t WsaInetAddr(const char* text) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
  return a.s_addr;
}

bool WsaGetHostByName(const char* name, std::vector<uint32_t>* addresses) {
  if (!Started()) return false;
  addresses->clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) {
    switch (rc) {
      case EAI_AGAIN: lastError = WSATRY_AGAIN; break;
      case EAI_FAIL: lastError = WSANO_RECOVERY; break;
#ifdef EAI_NODATA
      case EAI_NODATA: lastError = WSANO_DATA; break;
#endif
      case EAI_SYSTEM: lastError = WsaErrorFromErrno(errno); break;
      default: lastError = WSAHOST_NOT_FOUND; break;
    }
    return false;
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    // The AF_INET hint above limits the list to IPv4 entries, which this cast relies on.
    uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (uint32_t b : *addresses) seen = seen || b == a;
    if (!seen) addresses->push_back(a);
  }
  freeaddrinfo(list);
  return true;
}

SOCKET WsaSocket(int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  int kind = type == SOCK_STREAM_TYPE ? SOCK_STREAM : type == SOCK_DGRAM_TYPE ? SOCK_DGRAM : -1;
  if (kind < 0) {
    lastError = WSAESOCKTNOSUPPORT;
    return INVALID_SOCKET;
  }
  // SOCK_CLOEXEC keeps the descriptor out of programs that the process starts. A protocol other
  // than TCP becomes 0, the system's default for the type.
  int s = socket(AF_INET, kind | SOCK_CLOEXEC, protocol == IPPROTO_TCP_NUMBER ? IPPROTO_TCP : 0);
  if (s < 0) {
    Fail(errno);
    return INVALID_SOCKET;
  }
  return s;
}

int WsaConnect(SOCKET s, uint32_t address, uint16_t port) {
  if (!Started()) return SOCKET_ERROR;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = port;
  to.sin_addr.s_addr = address;
  int rc;
  do {
    rc = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : Fail(errno);
}

int WsaSend(SOCKET s, const char* data, size_t length) {
  if (!Started()) return SOCKET_ERROR;
  ssize_t n;
  do {
    // With MSG_NOSIGNAL a closed connection gives EPIPE, reported as WSAECONNRESET, instead of
    // raising SIGPIPE. The count sent may be below length; the rest is the caller's to send.
    n = send(s, data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int WsaSetNonBlocking(SOCKET s, bool nonBlocking) {
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return Fail(errno);
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(errno);
}

// Needs no start-up, so a socket can still be closed after the last WsaCleanup.
int WsaCloseSocket(SOCKET s) { return close(s) == 0 ? 0 : Fail(errno); }
