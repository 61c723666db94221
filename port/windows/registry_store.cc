/*
 * Hands registry calls to the Windows API, converting handles and UTF-16 pointers by cast and
 * returning the system's status unchanged. A caller starts from a RootKey handle, opens or creates
 * keys below it, works through those and closes them with CloseRegistryKey. Opening, counting and
 * enumerating write their results only on success. The two value queries write type and size
 * whatever the status, because a size can be meaningful on failure too.
 */
#include "port/registry_store.h"

#include <windows.h>

namespace os {

// On Windows the seam's registry is the system's own: a handle travels as
// the opaque pointer type of the header, the status numbers and value types
// are the system's, and the access masks have its values.
static_assert(kRegistryRead == KEY_READ && kRegistryWrite == KEY_WRITE && kRegistryAllAccess == KEY_ALL_ACCESS,
              "access masks as the system numbers them");
// No status is translated anywhere below, so callers can compare results with these constants only
// as long as the numbers agree.
static_assert(kRegistryMoreData == ERROR_MORE_DATA && kRegistryNotFound == ERROR_FILE_NOT_FOUND &&
                  kRegistryNoMoreItems == ERROR_NO_MORE_ITEMS,
              "status numbers as the system numbers them");

namespace {

HKEY ToKey(RegistryHandle key) { return reinterpret_cast<HKEY>(key); }
RegistryHandle FromKey(HKEY key) { return reinterpret_cast<RegistryHandle>(key); }
// wchar_t has 16 bits on Windows, so the text is passed on in place, without a copy.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

// These are predefined handles that need no opening. A value outside the enumeration gives null.
RegistryHandle RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot: return FromKey(HKEY_CLASSES_ROOT);
    case RegistryRoot::kCurrentUser: return FromKey(HKEY_CURRENT_USER);
    case RegistryRoot::kLocalMachine: return FromKey(HKEY_LOCAL_MACHINE);
    case RegistryRoot::kPerformanceData: return FromKey(HKEY_PERFORMANCE_DATA);
  }
  return nullptr;
}

RegistryStatus OpenRegistryKey(RegistryHandle key, const char* subKey, uint32_t access, RegistryHandle* result) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegOpenKeyExA(ToKey(key), subKey, 0, access, &opened);
  // On failure the caller's handle keeps its old value, so the status has to be checked before the
  // handle is used.
  if (status == ERROR_SUCCESS) *result = FromKey(opened);
  return status;
}

RegistryStatus OpenRegistryKeyWide(RegistryHandle key, const char16_t* subKey, uint32_t access,
                                   RegistryHandle* result) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegOpenKeyExW(ToKey(key), Wide(subKey), 0, access, &opened);
  if (status == ERROR_SUCCESS) *result = FromKey(opened);
  return status;
}

// Opens the key if it exists and creates it otherwise. The system's answer as to which of the two
// happened is not asked for, so the caller cannot tell.
RegistryStatus CreateRegistryKey(RegistryHandle key, const char* subKey, uint32_t access, RegistryHandle* result) {
  HKEY created = nullptr;
  // RegCreateKeyEx does not accept a null subkey, so null is replaced first. A key made here is
  // non-volatile: it outlasts a restart.
  LSTATUS status = ::RegCreateKeyExA(ToKey(key), subKey != nullptr ? subKey : "", 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
  if (status == ERROR_SUCCESS) *result = FromKey(created);
  return status;
}

RegistryStatus CreateRegistryKeyWide(RegistryHandle key, const char16_t* subKey, uint32_t access,
                                     RegistryHandle* result) {
  HKEY created = nullptr;
  LSTATUS status = ::RegCreateKeyExW(ToKey(key), subKey != nullptr ? Wide(subKey) : L"", 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
  if (status == ERROR_SUCCESS) *result = FromKey(created);
  return status;
}

RegistryStatus CloseRegistryKey(RegistryHandle key) { return ::RegCloseKey(ToKey(key)); }

RegistryStatus CountRegistryEntries(RegistryHandle key, uint32_t* subKeys, uint32_t* values) {
  DWORD keyCount = 0;
  DWORD valueCount = 0;
  LSTATUS status = ::RegQueryInfoKeyA(ToKey(key), nullptr, nullptr, nullptr, &keyCount, nullptr, nullptr,
                                      &valueCount, nullptr, nullptr, nullptr, nullptr);
  if (status == ERROR_SUCCESS) {
    if (subKeys != nullptr) *subKeys = keyCount;
    if (values != nullptr) *values = valueCount;
  }
  return status;
}

// A walk counts index up from 0 until kRegistryNoMoreItems. *nameSize goes in as the room in
// characters, terminator included, and comes out as the length without it: a subkey "Run" read
// into a buffer of 64 turns 64 into 3, so it has to be set again before each call.
RegistryStatus EnumRegistrySubkey(RegistryHandle key, uint32_t index, char* name, uint32_t* nameSize) {
  DWORD room = *nameSize;
  LSTATUS status = ::RegEnumKeyExA(ToKey(key), index, name, &room, nullptr, nullptr, nullptr, nullptr);
  // After kRegistryMoreData it still holds the room given, not the room needed.
  if (status == ERROR_SUCCESS) *nameSize = room;
  return status;
}

RegistryStatus EnumRegistryValue(RegistryHandle key, uint32_t index, char* name, uint32_t* nameSize,
                                 uint32_t* type) {
  DWORD room = *nameSize;
  DWORD valueType = 0;
  // Only name and type are fetched; the data takes a QueryRegistryValue call with that name.
  LSTATUS status = ::RegEnumValueA(ToKey(key), index, name, &room, nullptr, &valueType, nullptr, nullptr);
  if (status == ERROR_SUCCESS) {
    *nameSize = room;
    if (type != nullptr) *type = valueType;
  }
  return status;
}

// *size counts bytes. With null data the call just reports the size; with too little room it
// returns kRegistryMoreData and the size needed, so a 10-byte value read into 4 bytes leaves 10 in
// *size. Under kPerformanceData the size after kRegistryMoreData is undefined, and the caller has
// to enlarge the buffer by its own steps.
RegistryStatus QueryRegistryValue(RegistryHandle key, const char* name, uint32_t* type, uint8_t* data,
                                  uint32_t* size) {
  DWORD valueType = 0;
  DWORD room = size != nullptr ? *size : 0;
  LSTATUS status = ::RegQueryValueExA(ToKey(key), name, nullptr, &valueType, data, size != nullptr ? &room : nullptr);
  if (type != nullptr) *type = valueType;
  if (size != nullptr) *size = room;
  return status;
}

// The size is in bytes here too: three UTF-16 characters and a terminator make 8.
RegistryStatus QueryRegistryValueWide(RegistryHandle key, const char16_t* name, uint32_t* type, uint8_t* data,
                                      uint32_t* size) {
  DWORD valueType = 0;
  DWORD room = size != nullptr ? *size : 0;
  LSTATUS status =
      ::RegQueryValueExW(ToKey(key), Wide(name), nullptr, &valueType, data, size != nullptr ? &room : nullptr);
  if (type != nullptr) *type = valueType;
  if (size != nullptr) *size = room;
  return status;
}

// For string types the size has to include the terminating null.
RegistryStatus SetRegistryValue(RegistryHandle key, const char* name, uint32_t type, const uint8_t* data,
                                uint32_t size) {
  return ::RegSetValueExA(ToKey(key), name, 0, type, data, size);
}

RegistryStatus SetRegistryValueWide(RegistryHandle key, const char16_t* name, uint32_t type, const uint8_t* data,
                                    uint32_t size) {
  return ::RegSetValueExW(ToKey(key), Wide(name), 0, type, data, size);
}

RegistryStatus DeleteRegistryValue(RegistryHandle key, const char* name) {
  return ::RegDeleteValueA(ToKey(key), name);
}

// Removes the subkey with everything below it. With a null subKey the contents of key go but key
// itself stays.
RegistryStatus DeleteRegistryTree(RegistryHandle key, const char* subKey) {
  return ::RegDeleteTreeA(ToKey(key), subKey);
}

std::string RegistryStorePath() { return std::string(); }

// The system registry is never refused.
std::string RegistryStoreRefusal() { return std::string(); }

}  // namespace os
