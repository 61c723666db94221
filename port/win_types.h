// Small value types that the Windows interfaces hand around, shaped the same
// way here so that callers read alike on both platforms.
#pragma once

#include <cstdint>

// Calendar time in the SYSTEMTIME layout: eight 16-bit fields.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1 to 12
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// A wait time-out of all bits set waits for ever.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
