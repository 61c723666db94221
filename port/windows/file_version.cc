#include "port/file_version.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "port/code_page.h"
#include "port/windows/system_library.h"

// The version library is loaded from the system directory when first needed
// rather than imported, so that no copy beside the program is ever loaded.
namespace os {

static_assert(sizeof(VS_FIXEDFILEINFO) == sizeof(FixedFileInfo), "same layout as the system's record");

namespace {

using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using ReadFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

std::wstring WidePath(const char* path) {
  std::u16string wide = AnsiToUtf16(path);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

uint32_t FileVersionInfoSize(const char* path) {
  static const auto size = SystemProcedure<SizeFn>(L"version.dll", "GetFileVersionInfoSizeW");
  DWORD ignored = 0;
  return path != nullptr && size != nullptr ? size(WidePath(path).c_str(), &ignored) : 0;
}

bool ReadFileVersionInfo(const char* path, uint32_t size, void* data) {
  static const auto read = SystemProcedure<ReadFn>(L"version.dll", "GetFileVersionInfoW");
  return path != nullptr && read != nullptr && read(WidePath(path).c_str(), 0, size, data) != 0;
}

bool QueryVersionValue(const void* block, const char* subBlock, void** value, uint32_t* length) {
  static const auto query = SystemProcedure<QueryFn>(L"version.dll", "VerQueryValueA");
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr || query == nullptr) {
    return false;
  }
  UINT size = 0;
  if (!query(block, subBlock, value, &size)) return false;
  *length = size;
  return true;
}

std::vector<uint8_t> MakeVersionBlock(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  // A version resource as the system lays it out: length, value length and
  // type, the key "VS_VERSION_INFO" in UTF-16 padded to 32 bits, then the
  // fixed file information; no string or variable information follows.
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  const size_t header = 3 * sizeof(uint16_t) + sizeof kKey;  // 6 + 32
  const size_t valueAt = (header + 3) & ~size_t{3};
  std::vector<uint8_t> block(valueAt + sizeof(FixedFileInfo));
  const uint16_t fields[3] = {static_cast<uint16_t>(block.size()), sizeof(FixedFileInfo), 0};
  std::memcpy(block.data(), fields, sizeof fields);
  std::memcpy(block.data() + sizeof fields, kKey, sizeof kKey);
  const FixedFileInfo info = MakeFixedFileInfo(a, b, c, d);
  std::memcpy(block.data() + valueAt, &info, sizeof info);
  return block;
}

}  // namespace os
