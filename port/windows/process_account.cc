#include "port/process_account.h"

#include <windows.h>

#include <cstddef>

namespace os {

// A token handle travels as the opaque pointer type of the header; the user
// record that the system writes begins with the pointer to the identifier,
// as TokenUserRecord does, and the identifier itself is the system's.
static_assert(offsetof(TOKEN_USER, User.Sid) == offsetof(TokenUserRecord, sid), "user record layout");

namespace {

HANDLE ToHandle(TokenHandle token) { return reinterpret_cast<HANDLE>(token); }

}  // namespace

bool OpenOwnToken(TokenHandle* token) {
  if (token == nullptr) return false;
  HANDLE handle = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &handle)) return false;
  *token = reinterpret_cast<TokenHandle>(handle);
  return true;
}

bool QueryTokenUser(TokenHandle token, void* buffer, uint32_t size, uint32_t* needed) {
  DWORD length = 0;
  BOOL ok = ::GetTokenInformation(ToHandle(token), TokenUser, buffer, size, &length);
  if (needed != nullptr) *needed = length;
  return ok != 0;
}

bool AccountNameOf(const char* systemName, const SecurityId* sid, char* name, uint32_t* nameSize, char* domain,
                   uint32_t* domainSize) {
  DWORD nameRoom = *nameSize;
  DWORD domainRoom = *domainSize;
  SID_NAME_USE use;
  BOOL ok = ::LookupAccountSidA(systemName, reinterpret_cast<PSID>(const_cast<SecurityId*>(sid)), name, &nameRoom,
                                domain, &domainRoom, &use);
  *nameSize = nameRoom;
  *domainSize = domainRoom;
  return ok != 0;
}

void CloseToken(TokenHandle token) {
  if (token != nullptr) ::CloseHandle(ToHandle(token));
}

}  // namespace os
