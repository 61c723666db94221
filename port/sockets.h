// Sockets in the terms of the Windows Sockets 1.1 interface: a start-up
// count that the host name query and the resolver require, and error
// numbers in that interface's numbering (would-block is 10035), over BSD
// sockets. IPv4 only; addresses and ports in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int SOCK_STREAM_TYPE = 1;
constexpr int SOCK_DGRAM_TYPE = 2;
constexpr int IPPROTO_TCP_NUMBER = 6;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Maps a platform error number to the socket interface's numbering.
int WsaErrorFromErrno(int error);

// Counts start-ups; every other call but WsaGetLastError needs at least one.
// Answers 0, or an error number.
int WsaStartup(uint16_t version);
int WsaCleanup();
int WsaStartupCount();

// The calling thread's last socket error.
int WsaGetLastError();
void WsaSetLastError(int error);

// Both answer 0 or SOCKET_ERROR (with the last error set).
int WsaGetHostName(char* name, int size);
// A dotted IPv4 address, or all bits set (0xFFFFFFFF) when the text is not one.
uint32_t WsaInetAddr(const char* text);
// The host's IPv4 addresses in the resolver's order; false with the last error set.
bool WsaGetHostByName(const char* name, std::vector<uint32_t>* addresses);

SOCKET WsaSocket(int type, int protocol);
int WsaConnect(SOCKET s, uint32_t address, uint16_t port);
// Bytes sent, or SOCKET_ERROR. Never raises SIGPIPE.
int WsaSend(SOCKET s, const char* data, size_t length);
int WsaSetNonBlocking(SOCKET s, bool nonBlocking);
int WsaCloseSocket(SOCKET s);
