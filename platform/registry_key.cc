/*
 * Wraps one registry handle together with its root and path, and copies values out into caller
 * buffers or containers. Constructors and SetPath only record where the key is; Open or Create
 * obtains the handle, without which the reads, writes and enumerations return false. Close drops
 * the handle but keeps the path, so the object can be opened again or, while closed, have its key
 * deleted by DeleteKeyTree. Typed reads check the stored type before they hand a value over, and
 * the forms with a default still return false when they fall back on it.
 */
#include "platform/registry_key.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/text_conversion.h"
#include "port/environment_strings.h"

namespace {

constexpr size_t kStackBuffer = 256;

// A zero-filled scratch buffer: on the stack up to kStackBuffer elements,
// on the heap beyond, freed on every path.
template <typename Char>
class ValueBuffer {
 public:
  // One element more than the query may fill, so the text always ends in a zero.
  explicit ValueBuffer(size_t size) : size_(size > kStackBuffer ? size : kStackBuffer) {
    if (size > kStackBuffer) heap_.reset(new Char[size + 1]());
  }
  Char* data() { return heap_ ? heap_.get() : stack_; }
  // Leaves out the spare element. A caller size of 10 gives 256 here, so a value of 100 characters
  // is read whole and cut afterwards; a size of 1000 gives 1000, on the heap.
  size_t size() const { return size_; }

 private:
  Char stack_[kStackBuffer + 1] = {};
  std::unique_ptr<Char[]> heap_;
  size_t size_;
};

// Needs a size of at least 1, because the terminator is written even when nothing is copied. With
// size 4, "abcdef" becomes "abc".
template <typename Char>
void CopyTruncated(Char* target, const Char* source, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && source[i]; ++i) target[i] = source[i];
  target[i] = 0;
}

// The two overloads let QueryDword reach the narrow or the wide call through the type of the name.
os::RegistryStatus QueryValue(os::RegistryHandle key, const char* name, uint32_t* type, uint8_t* data,
                              uint32_t* length) {
  return os::QueryRegistryValue(key, name, type, data, length);
}

os::RegistryStatus QueryValue(os::RegistryHandle key, const char16_t* name, uint32_t* type, uint8_t* data,
                              uint32_t* length) {
  return os::QueryRegistryValueWide(key, name, type, data, length);
}

// A DWORD value of exactly four bytes, under a narrow or a wide name.
template <typename Char>
bool QueryDword(os::RegistryHandle key, const Char* name, uint32_t* value) {
  // length goes in as the room available and comes back as the stored size. The number lands in a
  // local first, so a failure leaves *value as it was.
  uint32_t type = os::RegistryValueType::kNone, number = 0, length = sizeof number;
  if (QueryValue(key, name, &type, reinterpret_cast<uint8_t*>(&number), &length) != os::kRegistryOk ||
      type != os::RegistryValueType::kDword || length != sizeof number) {
    return false;
  }
  *value = number;
  return true;
}

}  // namespace

RegistryKey::RegistryKey(const char* path, bool currentUser)
    : root_(currentUser ? os::RootKey(os::RegistryRoot::kCurrentUser) : os::RootKey(os::RegistryRoot::kLocalMachine)) {
  SetPath(path);
}

RegistryKey::RegistryKey(os::RegistryRoot root, const char* path) : root_(os::RootKey(root)) { SetPath(path); }

RegistryKey::RegistryKey(const char16_t* path, bool currentUser)
    : root_(currentUser ? os::RootKey(os::RegistryRoot::kCurrentUser) : os::RootKey(os::RegistryRoot::kLocalMachine)) {
  // A string cannot be built from a null pointer, so a null path is skipped and the object stays
  // without one.
  if (path) SetPath(WideToAnsi(path).c_str());
}

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey() {
  Close();
  std::fill(path_.begin(), path_.end(), '\0');
}

// Keeps null apart from empty: GetPath and GetLeafName return null for the first and an empty text
// for the second.
void RegistryKey::SetPath(const char* path) {
  hasPath_ = path != nullptr;
  path_ = path ? path : "";
}

bool RegistryKey::OpenWith(uint32_t access) {
  // A local takes the handle, so key_ changes only after a successful open.
  os::RegistryHandle key = nullptr;
  if (os::OpenRegistryKey(root_, hasPath_ ? path_.c_str() : nullptr, access, &key) != os::kRegistryOk) return false;
  key_ = key;
  return true;
}

bool RegistryKey::Open(bool write) {
  // An open key counts as success and keeps the access it was opened with, whatever `write` asks
  // for now.
  if (key_) return true;
  return OpenWith(write ? os::kRegistryRead | os::kRegistryWrite : os::kRegistryRead);
}

bool RegistryKey::Open(const char* path, bool write) {
  // Without this check SetPath would rename an open key, and Open(write) would then report success
  // for the handle of the old path.
  if (key_) return false;
  SetPath(path);
  return Open(write);
}

bool RegistryKey::Open(const char16_t* path, bool write) {
  if (key_) return false;
  // The cast selects the narrow overload, which records null as "no path"; converting a null text
  // is not possible.
  if (!path) return Open(static_cast<const char*>(nullptr), write);
  return Open(WideToAnsi(path).c_str(), write);
}

bool RegistryKey::Create(const char* path) {
  if (key_) return false;
  SetPath(path);
  return Create();
}

bool RegistryKey::Create(const char16_t* path) {
  if (key_) return false;
  if (!path) return Create(static_cast<const char*>(nullptr));
  return Create(WideToAnsi(path).c_str());
}

bool RegistryKey::Create() {
  // Open(write) accepts an open key, but here it is refused: storing a new handle over key_ would
  // leave the old one unclosed.
  if (key_) return false;
  os::RegistryHandle key = nullptr;
  if (os::CreateRegistryKey(root_, hasPath_ ? path_.c_str() : nullptr, os::kRegistryAllAccess, &key) !=
      os::kRegistryOk) {
    return false;
  }
  key_ = key;
  return true;
}

// May be called repeatedly. Clearing key_ keeps the destructor from closing the same handle twice.
void RegistryKey::Close() {
  if (key_) os::CloseRegistryKey(key_);
  key_ = nullptr;
}

// A failed query leaves *count at zero, so a caller that ignores the result loops over nothing.
// With a closed key *count is not touched.
bool RegistryKey::GetSubKeyCount(uint32_t* count) {
  if (!key_ || !count) return false;
  *count = 0;
  uint32_t n = 0;
  if (os::CountRegistryEntries(key_, &n, nullptr) != os::kRegistryOk) return false;
  *count = n;
  return true;
}

// Fetches the subkey's name whole, then fills either or both outputs, each cut to its own size;
// pass null for the one not wanted. With path A\B and subkey C, fullPath becomes A\B\C, and a path
// that already ends in a backslash gets no second one.
bool RegistryKey::EnumSubKey(uint32_t index, char* fullPath, int fullPathSize, char* name, size_t nameSize) {
  if (!key_) return false;
  char subName[kSubKeyNameSize] = {};
  uint32_t length = kSubKeyNameSize;
  if (os::EnumRegistrySubkey(key_, index, subName, &length) != os::kRegistryOk) return false;
  if (name && nameSize) CopyTruncated(name, subName, nameSize);
  if (fullPath && fullPathSize > 0) {
    const char* base = path_.c_str();
    bool endsInBackslash = !path_.empty() && path_.back() == '\\';
    // snprintf cuts at fullPathSize - 1 characters and always terminates.
    snprintf(fullPath, static_cast<size_t>(fullPathSize), endsInBackslash ? "%s%s" : "%s\\%s", base, subName);
  }
  return true;
}

// The target gets the same root and the full path below it, so it does not depend on this key
// staying open. It must be a different object: it is closed first, and closing this key would
// leave nothing to enumerate. The subkey is opened for reading only.
bool RegistryKey::OpenSubKey(uint32_t index, RegistryKey& target) {
  target.Close();
  target.root_ = root_;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSubKeyNameSize]());
  if (!buffer) return false;
  if (!EnumSubKey(index, buffer.get(), kSubKeyNameSize - 1, nullptr, 0)) return false;
  target.SetPath(buffer.get());
  return target.Open(false);
}

// Points into path_, so the result lasts only until the path changes or the object goes away. A
// path ending in a backslash gives an empty text.
const char* RegistryKey::GetLeafName() const {
  if (!hasPath_) return nullptr;
  size_t slash = path_.rfind('\\');
  return slash == std::string::npos ? path_.c_str() : path_.c_str() + slash + 1;
}

// An empty path gives the bare name. A null name gives the path with a backslash at its end.
std::string RegistryKey::ChildPath(const char* name) const {
  std::string child = path_;
  if (!child.empty() && child.back() != '\\') child += '\\';
  return child + (name ? name : "");
}

// Takes plain and expandable strings. A text too long for the buffer is cut and still returns
// true; on false the buffer has not been written.
bool RegistryKey::ReadString(const char* name, char* buffer, size_t size) {
  if (!key_ || !buffer || size == 0) return false;
  ValueBuffer<char> data(size);
  uint32_t type = os::RegistryValueType::kNone;
  uint32_t length = static_cast<uint32_t>(data.size());
  if (os::QueryRegistryValue(key_, name, &type, reinterpret_cast<uint8_t*>(data.data()), &length) != os::kRegistryOk) {
    return false;
  }
  if (type == os::RegistryValueType::kExpandString) {
    // A result of 0 falls through to the copy at the end, which hands over the text unexpanded.
    uint32_t needed = os::ExpandEnvironmentInto(data.data(), buffer, static_cast<uint32_t>(size));
    if (needed != 0 && needed <= size) return true;
    if (needed > size) {
      // Too long for the caller: cut like any other text rather than hand back an undefined buffer.
      std::string expanded = os::ExpandEnvironmentText(data.data());
      CopyTruncated(buffer, expanded.c_str(), size);
      return true;
    }
  } else if (type != os::RegistryValueType::kString) {
    return false;
  }
  CopyTruncated(buffer, data.data(), size);
  return true;
}

// Follows the narrow form step by step, with `size` counted in char16_t units.
bool RegistryKey::ReadString(const char16_t* name, char16_t* buffer, size_t size) {
  if (!key_ || !buffer || size == 0) return false;
  ValueBuffer<char16_t> data(size);
  uint32_t type = os::RegistryValueType::kNone;
  // The query counts bytes while data.size() counts units: 256 units are offered as 512 bytes.
  uint32_t length = static_cast<uint32_t>(data.size() * sizeof(char16_t));
  if (os::QueryRegistryValueWide(key_, name, &type, reinterpret_cast<uint8_t*>(data.data()), &length) !=
      os::kRegistryOk) {
    return false;
  }
  if (type == os::RegistryValueType::kExpandString) {
    uint32_t needed = os::ExpandEnvironmentInto(data.data(), buffer, static_cast<uint32_t>(size));
    if (needed != 0 && needed <= size) return true;
    if (needed > size) {
      std::u16string expanded = AnsiToWide(os::ExpandEnvironmentText(WideToAnsi(data.data())));
      CopyTruncated(buffer, expanded.c_str(), size);
      return true;
    }
  } else if (type != os::RegistryValueType::kString) {
    return false;
  }
  CopyTruncated(buffer, data.data(), size);
  return true;
}

// False means that the text did not come from the registry, though the buffer may now hold the
// default. A null default leaves the buffer unwritten.
bool RegistryKey::ReadString(const char* name, char* buffer, size_t size, const char* defaultValue) {
  if (ReadString(name, buffer, size)) return true;
  if (buffer && size && defaultValue) CopyTruncated(buffer, defaultValue, size);
  return false;
}

bool RegistryKey::ReadDword(const char* name, uint32_t* value) {
  return key_ && value && QueryDword(key_, name, value);
}

bool RegistryKey::ReadDword(const char* name, int32_t* value) {
  // The same 32 bits are taken as signed: a stored 0xFFFFFFFF gives -1.
  uint32_t number = 0;
  if (!value || !ReadDword(name, &number)) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// The default stands in for every kind of failure alike: a closed key, a missing value, a wrong
// type or a wrong size.
bool RegistryKey::ReadDword(const char* name, uint32_t* value, uint32_t defaultValue) {
  if (ReadDword(name, value)) return true;
  if (value) *value = defaultValue;
  return false;
}

bool RegistryKey::ReadDword(const char* name, int32_t* value, int32_t defaultValue) {
  if (ReadDword(name, value)) return true;
  if (value) *value = defaultValue;
  return false;
}

bool RegistryKey::ReadDword(const char16_t* name, uint32_t* value) {
  return key_ && value && QueryDword(key_, name, value);
}

// A stored 2 counts as true, since only zero is false.
bool RegistryKey::ReadBool(const char* name, bool* value) {
  uint32_t number = 0;
  if (!value || !ReadDword(name, &number)) return false;
  *value = number != 0;
  return true;
}

bool RegistryKey::ReadBool(const char* name, bool* value, bool defaultValue) {
  if (ReadBool(name, value)) return true;
  if (value) *value = defaultValue;
  return false;
}

// Asks for the size first and the bytes second. The value may change between the two calls, so the
// type is checked again and the result is trimmed to the length the second call reports. *data is
// replaced only on success.
bool RegistryKey::ReadBinary(const char* name, std::vector<uint8_t>* data) {
  if (!key_ || !data) return false;
  uint32_t type = os::RegistryValueType::kNone, length = 0;
  if (os::QueryRegistryValue(key_, name, &type, nullptr, &length) != os::kRegistryOk ||
      type != os::RegistryValueType::kBinary) {
    return false;
  }
  std::vector<uint8_t> bytes(length);
  if (os::QueryRegistryValue(key_, name, &type, bytes.data(), &length) != os::kRegistryOk ||
      type != os::RegistryValueType::kBinary) {
    return false;
  }
  bytes.resize(length);
  *data = std::move(bytes);
  return true;
}

// Splits the stored block at its zeros. The six bytes a, 0, b, c, 0, 0 give "a" from position 0
// and "bc" from position 2; at position 5 the text is empty, which ends the list.
bool RegistryKey::ReadMultiString(const char* name, std::vector<std::string>* texts) {
  if (!key_ || !texts) return false;
  uint32_t type = os::RegistryValueType::kNone, length = 0;
  if (os::QueryRegistryValue(key_, name, &type, nullptr, &length) != os::kRegistryOk ||
      type != os::RegistryValueType::kMultiString) {
    return false;
  }
  std::string bytes(length, '\0');
  if (os::QueryRegistryValue(key_, name, &type, reinterpret_cast<uint8_t*>(&bytes[0]), &length) != os::kRegistryOk) {
    return false;
  }
  bytes.resize(length);
  // Cleared only after both queries have succeeded, so a failure leaves the caller's list as it
  // was.
  texts->clear();
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    // A last text without a terminator is still kept; start then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = bytes.size();
    if (end == start) break;  // the empty text that ends the list
    texts->push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// Passing null for data and length asks for the type alone.
bool RegistryKey::GetValueType(const char* name, uint32_t* type) {
  if (!key_ || !type) return false;
  return os::QueryRegistryValue(key_, name, type, nullptr, nullptr) == os::kRegistryOk;
}

bool RegistryKey::GetValueCount(uint32_t* count) {
  if (!key_ || !count) return false;
  return os::CountRegistryEntries(key_, nullptr, count) == os::kRegistryOk;
}

// The name is read into a large local buffer and then cut to nameSize, so a short caller buffer
// yields a shortened name.
bool RegistryKey::EnumValue(uint32_t index, char* name, size_t nameSize, uint32_t* type) {
  if (!key_ || !name || nameSize == 0) return false;
  char buffer[16384];
  uint32_t length = sizeof buffer;
  if (os::EnumRegistryValue(key_, index, buffer, &length, type) != os::kRegistryOk) return false;
  CopyTruncated(name, buffer, nameSize);
  return true;
}

// The stored size includes the terminator: "abc" is written as 4 bytes.
bool RegistryKey::WriteString(const char* name, const char* text) {
  if (!key_ || !text) return false;
  return os::SetRegistryValue(key_, name, os::RegistryValueType::kString, reinterpret_cast<const uint8_t*>(text),
                              static_cast<uint32_t>(strlen(text) + 1)) == os::kRegistryOk;
}

// The size is in bytes, terminator included: "abc" is written as 8.
bool RegistryKey::WriteString(const char16_t* name, const char16_t* text) {
  if (!key_ || !text) return false;
  return os::SetRegistryValueWide(key_, name, os::RegistryValueType::kString, reinterpret_cast<const uint8_t*>(text),
                                  static_cast<uint32_t>((WideLength(text) + 1) * sizeof(char16_t))) == os::kRegistryOk;
}

bool RegistryKey::WriteDword(const char* name, uint32_t value) {
  if (!key_) return false;
  return os::SetRegistryValue(key_, name, os::RegistryValueType::kDword, reinterpret_cast<const uint8_t*>(&value),
                              sizeof value) == os::kRegistryOk;
}

// `size` is handed on as a 32-bit number and must fit in one.
bool RegistryKey::WriteBinary(const char* name, const uint8_t* data, size_t size) {
  if (!key_) return false;
  return os::SetRegistryValue(key_, name, os::RegistryValueType::kBinary, data, static_cast<uint32_t>(size)) ==
         os::kRegistryOk;
}

// Each text is stored with its own terminator and one more zero ends the list, the layout that
// ReadMultiString takes apart. Texts should not be empty, because an empty one reads back as the
// end of the list.
bool RegistryKey::WriteMultiString(const char* name, const std::vector<std::string>& texts) {
  if (!key_) return false;
  std::string bytes;
  for (const std::string& t : texts) bytes.append(t.c_str(), strlen(t.c_str()) + 1);
  bytes.push_back('\0');
  return os::SetRegistryValue(key_, name, os::RegistryValueType::kMultiString,
                              reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<uint32_t>(bytes.size())) == os::kRegistryOk;
}

bool RegistryKey::DeleteValue(const char* name) {
  if (!key_) return false;
  return os::DeleteRegistryValue(key_, name) == os::kRegistryOk;
}

// Refuses a missing or empty path, since neither names a key below the root for the recursive
// delete.
bool RegistryKey::DeleteKeyTree() {
  if (key_ || !hasPath_ || path_.empty()) return false;
  return os::DeleteRegistryTree(root_, path_.c_str()) == os::kRegistryOk;
}
