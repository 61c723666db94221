// One registry key, named by a root and a path below it: opened or created
// on demand, with typed value reads and writes and a walk over subkeys.
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/registry_store.h"

class RegistryKey {
 public:
  static constexpr size_t kSubKeyNameSize = 261;

  // Root current user when `currentUser` is set, else local machine.
  RegistryKey(const char* path, bool currentUser);
  RegistryKey(os::RegistryRoot root, const char* path);
  RegistryKey(const char16_t* path, bool currentUser);
  RegistryKey();
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool Open(bool write);
  // Both refuse a key that is open, leaving it and its path as they are.
  bool Open(const char* path, bool write);
  bool Open(const char16_t* path, bool write);
  bool Create(const char* path);
  bool Create(const char16_t* path);
  bool Create();
  void Close();
  bool IsOpen() const { return key_ != nullptr; }

  bool GetSubKeyCount(uint32_t* count);
  bool EnumSubKey(uint32_t index, char* fullPath, int fullPathSize, char* name, size_t nameSize);
  bool OpenSubKey(uint32_t index, RegistryKey& target);
  // The part of the path after its last backslash; null without a path.
  const char* GetLeafName() const;
  const char* GetPath() const { return hasPath_ ? path_.c_str() : nullptr; }
  // Path of a child key, one backslash between.
  std::string ChildPath(const char* name) const;

  bool ReadString(const char* name, char* buffer, size_t size);
  bool ReadString(const char16_t* name, char16_t* buffer, size_t size);
  bool ReadString(const char* name, char* buffer, size_t size, const char* defaultValue);
  bool ReadDword(const char* name, uint32_t* value);
  bool ReadDword(const char* name, int32_t* value);
  bool ReadDword(const char* name, uint32_t* value, uint32_t defaultValue);
  bool ReadDword(const char* name, int32_t* value, int32_t defaultValue);
  bool ReadDword(const char16_t* name, uint32_t* value);
  bool ReadBool(const char* name, bool* value);
  bool ReadBool(const char* name, bool* value, bool defaultValue);
  bool ReadBinary(const char* name, std::vector<uint8_t>* data);
  bool ReadMultiString(const char* name, std::vector<std::string>* texts);
  bool GetValueType(const char* name, uint32_t* type);
  bool GetValueCount(uint32_t* count);
  bool EnumValue(uint32_t index, char* name, size_t nameSize, uint32_t* type);

  bool WriteString(const char* name, const char* text);
  bool WriteString(const char16_t* name, const char16_t* text);
  bool WriteDword(const char* name, uint32_t value);
  bool WriteBinary(const char* name, const uint8_t* data, size_t size);
  bool WriteMultiString(const char* name, const std::vector<std::string>& texts);
  bool DeleteValue(const char* name);
  // Deletes the key named by the path with all its subkeys; the key must be closed.
  bool DeleteKeyTree();

 private:
  bool OpenWith(uint32_t access);
  void SetPath(const char* path);

  std::string path_;
  bool hasPath_ = false;
  os::RegistryHandle root_ = os::RootKey(os::RegistryRoot::kLocalMachine);
  os::RegistryHandle key_ = nullptr;
};
