// Version resources of files. Programs and libraries on POSIX systems carry
// none, so there every file answers that it has no version information; the
// reading side still takes a version block apart (the fixed file information
// at its root) so that a block can be handed in. Any thread may call.
#pragma once

#include <cstdint>
#include <vector>

namespace os {

struct FixedFileInfo {
  uint32_t signature;  // kFixedFileInfoSignature
  uint32_t structVersion;
  uint32_t fileVersionMS;
  uint32_t fileVersionLS;
  uint32_t productVersionMS;
  uint32_t productVersionLS;
  uint32_t fileFlagsMask;
  uint32_t fileFlags;
  uint32_t fileOS;
  uint32_t fileType;
  uint32_t fileSubtype;
  uint32_t fileDateMS;
  uint32_t fileDateLS;
};

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
// The system error for a file without a version resource.
constexpr uint32_t kErrorResourceTypeNotFound = 1813;

// 0 when the file has no version information (os::LastSystemError says why).
uint32_t FileVersionInfoSize(const char* path);
bool ReadFileVersionInfo(const char* path, uint32_t size, void* data);
// Only the root block "\" is known: the fixed file information.
bool QueryVersionValue(const void* block, const char* subBlock, void** value, uint32_t* length);

// The fixed file information of file and product version a.b.c.d, the rest
// zero: the one part of a version block that both platforms build alike.
inline FixedFileInfo MakeFixedFileInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  FixedFileInfo info{};
  info.signature = kFixedFileInfoSignature;
  info.structVersion = 0x10000;
  info.fileVersionMS = (static_cast<uint32_t>(a) << 16) | b;
  info.fileVersionLS = (static_cast<uint32_t>(c) << 16) | d;
  info.productVersionMS = info.fileVersionMS;
  info.productVersionLS = info.fileVersionLS;
  return info;
}

// A version block holding the given file version (a.b.c.d).
std::vector<uint8_t> MakeVersionBlock(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

}  // namespace os
