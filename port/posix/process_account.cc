/*
 * Answers who the current process runs as, in three steps: OpenOwnToken records the effective user
 * id, QueryTokenUser copies it into the caller's buffer, and AccountNameOf turns it into a user
 * and host name. The token is a heap object that the caller must give back through CloseToken.
 * Most failures leave a system error code behind.
 */
#include "port/process_account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "port/system_info.h"

namespace os {

struct AccessToken {
  uint32_t userId;
};

bool OpenOwnToken(TokenHandle* token) {
  if (!token) return false;
  *token = new (std::nothrow) AccessToken{static_cast<uint32_t>(geteuid())};
  if (!*token) SetLastSystemError(ENOMEM);
  return *token != nullptr;
}

// The required size is reported even on failure, so a caller can ask with a null buffer first and
// then allocate.
bool QueryTokenUser(TokenHandle token, void* buffer, uint32_t size, uint32_t* needed) {
  if (!token || !needed) {
    SetLastSystemError(EINVAL);
    return false;
  }
  *needed = sizeof(TokenUserRecord);
  if (!buffer || size < sizeof(TokenUserRecord)) {
    SetLastSystemError(kErrorInsufficientBuffer);
    return false;
  }
  auto* user = static_cast<TokenUserRecord*>(buffer);
  user->storage.userId = token->userId;
  // Points into the caller's own buffer, so the record must not be moved while sid is in use.
  user->sid = &user->storage;
  return true;
}

bool AccountNameOf(const char* systemName, const SecurityId* sid, char* name, uint32_t* nameSize, char* domain,
                   uint32_t* domainSize) {
  if (systemName || !sid || !name || !nameSize || !domain || !domainSize) {
    SetLastSystemError(EINVAL);
    return false;
  }
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit; 16384 bytes are used then.
  std::vector<char> scratch(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = getpwuid_r(sid->userId, &entry, scratch.data(), scratch.size(), &found);
  // getpwuid_r returns 0 with a null result when no entry matches, which is a different error from
  // a failed lookup.
  if (rc != 0 || !found) {
    SetLastSystemError(rc != 0 ? static_cast<uint32_t>(rc) : kErrorNoneMapped);
    return false;
  }
  char host[256] = {};
  // The last byte is held back and stays zero, so a cut-off host name is still terminated.
  if (gethostname(host, sizeof host - 1) != 0) {
    SetLastSystemError(static_cast<uint32_t>(errno));
    return false;
  }
  size_t nameLength = strlen(found->pw_name), domainLength = strlen(host);
  // Sizes include the terminator on failure but not on success: "root" asks for 5 and reports 4.
  if (nameLength + 1 > *nameSize || domainLength + 1 > *domainSize) {
    *nameSize = static_cast<uint32_t>(nameLength + 1);
    *domainSize = static_cast<uint32_t>(domainLength + 1);
    SetLastSystemError(kErrorInsufficientBuffer);
    return false;
  }
  memcpy(name, found->pw_name, nameLength + 1);
  memcpy(domain, host, domainLength + 1);
  *nameSize = static_cast<uint32_t>(nameLength);
  *domainSize = static_cast<uint32_t>(domainLength);
  return true;
}

void CloseToken(TokenHandle token) { delete token; }

}  // namespace os
