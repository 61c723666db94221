/*
 * Size and read queries on a file always fail here, leaving the reason in the last system error;
 * only blocks in memory that begin with a FixedFileInfo can be queried.
 */
#include "port/file_version.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "port/system_info.h"

namespace os {

uint32_t FileVersionInfoSize(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) {
    SetLastSystemError(path ? static_cast<uint32_t>(errno) : EINVAL);
    return 0;
  }
  SetLastSystemError(kErrorResourceTypeNotFound);
  return 0;
}

bool ReadFileVersionInfo(const char* path, uint32_t /*size*/, void* /*data*/) {
  // Called only for the error code it sets.
  FileVersionInfoSize(path);
  return false;
}

bool QueryVersionValue(const void* block, const char* subBlock, void** value, uint32_t* length) {
  if (!block || !subBlock || !value || !length || strcmp(subBlock, "\\") != 0) return false;
  FixedFileInfo info;
  // Copied out so that the signature check needs no alignment of `block`, which must hold at least
  // sizeof(FixedFileInfo) bytes. On success `*value` points into `block` itself and is valid only
  // as long as it.
  memcpy(&info, block, sizeof info);
  if (info.signature != kFixedFileInfoSignature) return false;
  *value = const_cast<void*>(block);
  *length = sizeof(FixedFileInfo);
  return true;
}

std::vector<uint8_t> MakeVersionBlock(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const FixedFileInfo info = MakeFixedFileInfo(a, b, c, d);
  std::vector<uint8_t> block(sizeof info);
  memcpy(block.data(), &info, sizeof info);
  return block;
}

}  // namespace os
