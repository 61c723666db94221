// IPv4 sockets in the terms the syslog sink and the environment report use:
// a start-up count that the host name query and the resolver require, and
// error numbers in the Windows Sockets numbering (would-block is 10035) on
// every platform, so that logged numbers read alike. Addresses and ports in
// network byte order. Any thread may call; the last error is per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;
constexpr int kSocketError = -1;

constexpr int kStreamSocket = 1;
constexpr int kDatagramSocket = 2;
constexpr int kTcpProtocol = 6;

// The socket error numbers that callers look at.
constexpr int kSocketWouldBlock = 10035;
constexpr int kSocketConnectionReset = 10054;
constexpr int kSocketConnectionRefused = 10061;
constexpr int kSocketsNotStarted = 10093;
constexpr int kSocketNoData = 11004;

// Counts start-ups; every other call but LastSocketError needs at least one.
// Answers 0, or an error number.
int StartSockets(uint16_t version);
int StopSockets();
int SocketStartCount();

// The calling thread's last socket error.
int LastSocketError();
void SetLastSocketError(int error);

// 0 or kSocketError (with the last error set).
int LocalHostName(char* name, int size);
// A dotted IPv4 address, or all bits set (0xFFFFFFFF) when the text is not one.
uint32_t ParseDottedAddress(const char* text);
// The dotted form of an address.
std::string FormatDottedAddress(uint32_t address);
// The host's IPv4 addresses in the resolver's order; false with the last error set.
bool ResolveHostAddresses(const char* name, std::vector<uint32_t>* addresses);

// A 16-bit number in network byte order.
uint16_t HostToNetwork16(uint16_t value);

// kInvalidSocket on failure, with the last error set.
SocketHandle OpenSocket(int type, int protocol);
int ConnectSocket(SocketHandle s, uint32_t address, uint16_t port);
// Bytes sent, or kSocketError. Never raises a broken-pipe signal.
int SendOnSocket(SocketHandle s, const char* data, size_t length);
int SetSocketNonBlocking(SocketHandle s, bool nonBlocking);
int CloseSocket(SocketHandle s);

}  // namespace os
