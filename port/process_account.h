// The account a process runs under, in the terms of an access token: the
// token names a user by a security identifier (on POSIX systems the
// effective user id), and the account lookup gives its name and domain (the
// user name from the password database and the host name). Failures leave
// their reason in os::LastSystemError. Any thread may call.
#pragma once

#include <cstdint>

namespace os {

struct SecurityId {
  uint32_t userId;
};

// The user part of a token: a pointer to the identifier and its storage.
struct TokenUserRecord {
  SecurityId* sid;
  SecurityId storage;
};

struct AccessToken;
using TokenHandle = AccessToken*;

constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoneMapped = 1332;

// The calling process's token; close it with CloseToken.
bool OpenOwnToken(TokenHandle* token);
// Asked with too small a buffer: false, kErrorInsufficientBuffer and the size in *needed.
bool QueryTokenUser(TokenHandle token, void* buffer, uint32_t size, uint32_t* needed);
// Sizes: room on the way in; on success the lengths without terminator.
// `systemName` must be null (the local computer).
bool AccountNameOf(const char* systemName, const SecurityId* sid, char* name, uint32_t* nameSize, char* domain,
                   uint32_t* domainSize);
void CloseToken(TokenHandle token);

}  // namespace os
