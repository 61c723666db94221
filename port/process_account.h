// The account a process runs under, in the terms of the kernel's access
// token: the token names a user by a security identifier (here the
// effective user id), and the account lookup gives its name and domain
// (here the user name from the password database and the host name).
#pragma once

#include <cstdint>

struct Sid {
  uint32_t userId;
};

struct TokenUser {
  Sid* sid;
  Sid storage;
};

struct AccessToken;
using TokenHandle = AccessToken*;

constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_NONE_MAPPED = 1332;

bool OpenProcessToken(TokenHandle* token);
// Asked with too small a buffer: false, ERROR_INSUFFICIENT_BUFFER and the size in *needed.
bool GetTokenUserInformation(TokenHandle token, void* buffer, uint32_t size, uint32_t* needed);
// Sizes: room on the way in; on success the lengths without terminator.
bool LookupAccountSidA(const char* systemName, const Sid* sid, char* name, uint32_t* nameSize, char* domain,
                       uint32_t* domainSize);
void CloseToken(TokenHandle token);
