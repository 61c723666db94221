#include "port/file_version.h"

#include <windows.h>

#include <cstring>

namespace os {

static_assert(sizeof(VS_FIXEDFILEINFO) == sizeof(FixedFileInfo), "same layout as the system's record");

uint32_t FileVersionInfoSize(const char* path) {
  DWORD ignored = 0;
  return path != nullptr ? ::GetFileVersionInfoSizeA(path, &ignored) : 0;
}

bool ReadFileVersionInfo(const char* path, uint32_t size, void* data) {
  return path != nullptr && ::GetFileVersionInfoA(path, 0, size, data) != 0;
}

bool QueryVersionValue(const void* block, const char* subBlock, void** value, uint32_t* length) {
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) return false;
  UINT size = 0;
  if (!::VerQueryValueA(block, subBlock, value, &size)) return false;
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
