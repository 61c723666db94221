// The codes that data-access failures carry. They keep the numbers of the
// object model the database layer was written for, because messages print
// them and callers compare them; only the names are this project's own.
#pragma once

#include <cstdint>

namespace os::ado {

using ErrorCode = int32_t;

constexpr ErrorCode kOk = 0;
constexpr ErrorCode kFail = static_cast<ErrorCode>(0x80004005u);
constexpr ErrorCode kOutOfMemory = static_cast<ErrorCode>(0x8007000Eu);
constexpr ErrorCode kInvalidArgument = static_cast<ErrorCode>(0x80070057u);
constexpr ErrorCode kTypeMismatch = static_cast<ErrorCode>(0x80020005u);

// Provider-level codes.
constexpr ErrorCode kErrorsInCommand = static_cast<ErrorCode>(0x80040E14u);
constexpr ErrorCode kNoSuchTable = static_cast<ErrorCode>(0x80040E37u);
constexpr ErrorCode kIntegrityViolation = static_cast<ErrorCode>(0x80040E2Fu);
constexpr ErrorCode kCannotConvertValue = static_cast<ErrorCode>(0x80040E07u);
constexpr ErrorCode kDataOverflow = static_cast<ErrorCode>(0x80040E57u);
constexpr ErrorCode kTimeLimitReached = static_cast<ErrorCode>(0x80040E31u);
constexpr ErrorCode kCanceled = static_cast<ErrorCode>(0x80040E4Eu);
constexpr ErrorCode kLoginFailed = static_cast<ErrorCode>(0x80040E4Du);
constexpr ErrorCode kPermissionDenied = static_cast<ErrorCode>(0x80040E09u);

// Object-model codes.
constexpr ErrorCode kItemNotFound = static_cast<ErrorCode>(0x800A0CC1u);
constexpr ErrorCode kNoCurrentRecord = static_cast<ErrorCode>(0x800A0BCDu);
constexpr ErrorCode kObjectClosed = static_cast<ErrorCode>(0x800A0E78u);
constexpr ErrorCode kObjectOpen = static_cast<ErrorCode>(0x800A0E79u);
constexpr ErrorCode kFeatureNotAvailable = static_cast<ErrorCode>(0x800A0CB3u);
constexpr ErrorCode kInvalidConnection = static_cast<ErrorCode>(0x800A0E7Du);

}  // namespace os::ado
