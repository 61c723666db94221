/*
 * Wraps Winsock for IPv4. StartSockets has to succeed before the other network calls, and each
 * success is paired with a StopSockets. The socket calls report failure by kSocketError or
 * kInvalidSocket and leave the reason in LastSocketError. Addresses and ports stay in network byte
 * order throughout, so ConnectSocket takes the results of ParseDottedAddress, ResolveHostAddresses
 * and HostToNetwork16 as they are.
 */
#include "port/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>

namespace os {

namespace {

// Windows Sockets keeps its own count but does not tell it.
std::atomic<int> startups{0};

}  // namespace

int StartSockets(uint16_t version) {
  WSADATA data;
  int rc = ::WSAStartup(version, &data);
  if (rc == 0) startups.fetch_add(1);
  return rc;
}

int StopSockets() {
  int rc = ::WSACleanup();
  if (rc == 0) {
    int n = startups.load();
    // A failed exchange reloads n, so the test against zero is repeated and threads stopping
    // together cannot take the count below zero.
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
  }
  return rc == 0 ? 0 : kSocketError;
}

int SocketStartCount() { return startups.load(); }

int LastSocketError() { return ::WSAGetLastError(); }
void SetLastSocketError(int error) { ::WSASetLastError(error); }

int LocalHostName(char* name, int size) { return ::gethostname(name, size) == 0 ? 0 : kSocketError; }

uint32_t ParseDottedAddress(const char* text) {
  in_addr a{};
  if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
  return a.s_addr;
}

std::string FormatDottedAddress(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &a, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

bool ResolveHostAddresses(const char* name, std::vector<uint32_t>* addresses) {
  addresses->clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) {
    ::WSASetLastError(rc);
    return false;
  }
  for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
    uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Repeats are dropped while the resolver's order is kept.
    for (uint32_t b : *addresses) seen = seen || b == a;
    if (!seen) addresses->push_back(a);
  }
  ::freeaddrinfo(list);
  return true;
}

uint16_t HostToNetwork16(uint16_t value) { return ::htons(value); }

SocketHandle OpenSocket(int type, int protocol) {
  int kind = type == kStreamSocket ? SOCK_STREAM : type == kDatagramSocket ? SOCK_DGRAM : -1;
  if (kind < 0) {
    ::WSASetLastError(WSAESOCKTNOSUPPORT);
    return kInvalidSocket;
  }
  // Protocol 0 lets Winsock pick the one that suits the socket type.
  SOCKET s = ::socket(AF_INET, kind, protocol == kTcpProtocol ? IPPROTO_TCP : 0);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // Not handed down to processes that this one starts.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<SocketHandle>(s);
}

// On a non-blocking socket a connection still under way also returns kSocketError, with
// WSAEWOULDBLOCK as the reason.
int ConnectSocket(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // Not swapped here: the port has to come through HostToNetwork16 first.
  to.sin_port = port;
  to.sin_addr.s_addr = address;
  return ::connect(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : kSocketError;
}

int SendOnSocket(SocketHandle s, const char* data, size_t length) {
  // send takes an int, so longer data is cut to 2147483647 bytes. Fewer bytes than asked may go
  // out, and the caller continues from the count returned.
  int n = ::send(static_cast<SOCKET>(s), data, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length), 0);
  return n == SOCKET_ERROR ? kSocketError : n;
}

int SetSocketNonBlocking(SocketHandle s, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  return ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &mode) == 0 ? 0 : kSocketError;
}

int CloseSocket(SocketHandle s) { return ::closesocket(static_cast<SOCKET>(s)) == 0 ? 0 : kSocketError; }

}  // namespace os
