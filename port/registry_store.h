// The registry as this platform keeps it: the roots HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT live in one SQLite file (path from
// QUORLEN_REGISTRY, else $XDG_STATE_HOME or ~/.local/state, then
// quorlen/registry.db); the hardware description, the performance counter
// names and HKEY_PERFORMANCE_DATA are answered from /proc, like the volatile
// keys of the registry. Names compare without regard to letter case.
#pragma once

#include <cstdint>
#include <string>

struct RegistryHandle;
using HKEY = RegistryHandle*;
using LSTATUS = int32_t;

extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_PERFORMANCE_DATA;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_CANTOPEN = 1011;
constexpr LSTATUS ERROR_CANTWRITE = 1013;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Opening: `subKey` is relative to `key`; null or empty opens `key` itself anew.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, uint32_t access, HKEY* result);
LSTATUS RegOpenKeyExW(HKEY key, const char16_t* subKey, uint32_t access, HKEY* result);
// Creates the key and any missing keys above it, or opens it when it exists.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, uint32_t access, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY key, const char16_t* subKey, uint32_t access, HKEY* result);
// Closing a predefined root is harmless.
LSTATUS RegCloseKey(HKEY key);

// Either count may be null.
LSTATUS RegQueryInfoKeyA(HKEY key, uint32_t* subKeys, uint32_t* values);
// Subkeys in order of their names, letter case ignored. *nameSize: room in
// characters on the way in, length without the terminator on the way out.
LSTATUS RegEnumKeyExA(HKEY key, uint32_t index, char* name, uint32_t* nameSize);
LSTATUS RegEnumValueA(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type);

// Null `data` asks for the size alone. Text values arrive in the ANSI code
// page (A) or as UTF-16 (W), with the terminators they were stored with.
// Too small a buffer: ERROR_MORE_DATA and the size needed in *size.
LSTATUS RegQueryValueExA(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
LSTATUS RegQueryValueExW(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size);
LSTATUS RegSetValueExA(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size);
LSTATUS RegSetValueExW(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data, uint32_t size);
LSTATUS RegDeleteValueA(HKEY key, const char* name);
// Deletes `subKey` (or the key itself when null) with everything below it.
LSTATUS RegDeleteTreeA(HKEY key, const char* subKey);

// The file the store uses now (for messages and tests).
std::string RegistryStorePath();
