// The registry: keys under a few predefined roots, each key holding named,
// typed values. On POSIX systems the classes, current-user and local-machine
// roots live in one SQLite file (path from QUORLEN_REGISTRY, else
// $XDG_STATE_HOME or ~/.local/state, then quorlen/registry.db; without a home
// $TMPDIR or /tmp, then quorlen-<uid>/registry.db in a directory of mode
// 0700 that must be the user's own); the hardware
// description, the performance counter names and the performance data root
// are answered from /proc, like the volatile keys of the registry. Names
// compare without regard to ASCII letter case. Any thread may call; one
// handle is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace os {

struct RegistryOpenKey;
using RegistryHandle = RegistryOpenKey*;

enum class RegistryRoot { kClassesRoot, kCurrentUser, kLocalMachine, kPerformanceData };

// The handle of a predefined root; it stays valid for the life of the process.
RegistryHandle RootKey(RegistryRoot root);

// Status of a registry call, numbered as the system's error codes.
using RegistryStatus = int32_t;
constexpr RegistryStatus kRegistryOk = 0;
constexpr RegistryStatus kRegistryNotFound = 2;
constexpr RegistryStatus kRegistryAccessDenied = 5;
constexpr RegistryStatus kRegistryInvalidHandle = 6;
constexpr RegistryStatus kRegistryOutOfMemory = 14;
constexpr RegistryStatus kRegistryInvalidParameter = 87;
constexpr RegistryStatus kRegistryMoreData = 234;
constexpr RegistryStatus kRegistryNoMoreItems = 259;
constexpr RegistryStatus kRegistryBadDatabase = 1009;
constexpr RegistryStatus kRegistryCannotOpen = 1011;
constexpr RegistryStatus kRegistryCannotWrite = 1013;

// Value types, numbered as the registry numbers them.
struct RegistryValueType {
  static constexpr uint32_t kNone = 0;
  static constexpr uint32_t kString = 1;
  static constexpr uint32_t kExpandString = 2;
  static constexpr uint32_t kBinary = 3;
  static constexpr uint32_t kDword = 4;
  static constexpr uint32_t kMultiString = 7;
};

// Access masks for opening a key.
constexpr uint32_t kRegistryRead = 0x20019;
constexpr uint32_t kRegistryWrite = 0x20006;
constexpr uint32_t kRegistryAllAccess = 0xF003F;

// Opening: `subKey` is relative to `key`; null or empty opens `key` itself
// anew. Narrow names are in the ANSI code page, wide ones UTF-16.
RegistryStatus OpenRegistryKey(RegistryHandle key, const char* subKey, uint32_t access, RegistryHandle* result);
RegistryStatus OpenRegistryKeyWide(RegistryHandle key, const char16_t* subKey, uint32_t access, RegistryHandle* result);
// Creates the key and any missing keys above it, or opens it when it exists.
RegistryStatus CreateRegistryKey(RegistryHandle key, const char* subKey, uint32_t access, RegistryHandle* result);
RegistryStatus CreateRegistryKeyWide(RegistryHandle key, const char16_t* subKey, uint32_t access,
                                     RegistryHandle* result);
// Closing a predefined root is harmless.
RegistryStatus CloseRegistryKey(RegistryHandle key);

// Either count may be null.
RegistryStatus CountRegistryEntries(RegistryHandle key, uint32_t* subKeys, uint32_t* values);
// Subkeys in order of their names, letter case ignored. *nameSize: room in
// characters on the way in, length without the terminator on the way out.
RegistryStatus EnumRegistrySubkey(RegistryHandle key, uint32_t index, char* name, uint32_t* nameSize);
RegistryStatus EnumRegistryValue(RegistryHandle key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type);

// Null `data` asks for the size alone. Text values arrive in the ANSI code
// page (narrow) or as UTF-16 (wide), with the terminators they were stored
// with. Too small a buffer: kRegistryMoreData and the size needed in *size.
RegistryStatus QueryRegistryValue(RegistryHandle key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
RegistryStatus QueryRegistryValueWide(RegistryHandle key, const char16_t* name, uint32_t* type, uint8_t* data,
                                      uint32_t* size);
RegistryStatus SetRegistryValue(RegistryHandle key, const char* name, uint32_t type, const uint8_t* data,
                                uint32_t size);
RegistryStatus SetRegistryValueWide(RegistryHandle key, const char16_t* name, uint32_t type, const uint8_t* data,
                                    uint32_t size);
RegistryStatus DeleteRegistryValue(RegistryHandle key, const char* name);
// Deletes `subKey` (or the key itself when null) with everything below it.
RegistryStatus DeleteRegistryTree(RegistryHandle key, const char* subKey);

// The file the store uses now (for messages and tests).
std::string RegistryStorePath();
// Why the store was refused (a symbolic link, a file or directory of another
// user, a directory others can write), as one line to log; empty when it was
// not. A refused store, like one that could not be opened, is not tried
// again: its keys read as absent and its writes fail.
std::string RegistryStoreRefusal();

}  // namespace os
