// Enumerations of the data-access layer, numbered as the object model that
// the database layer was written for numbers them.
#pragma once

#include <cstdint>

#include "port/ado/error_code.h"

namespace os::ado {

enum ObjectState : int32_t { kStateClosed = 0, kStateOpen = 1 };

enum CursorType : int32_t {
  kCursorUnspecified = -1,
  kCursorForwardOnly = 0,
  kCursorKeyset = 1,
  kCursorDynamic = 2,
  kCursorStatic = 3,
};

enum LockType : int32_t {
  kLockUnspecified = -1,
  kLockReadOnly = 1,
  kLockPessimistic = 2,
  kLockOptimistic = 3,
  kLockBatchOptimistic = 4,
};

enum CommandType : int32_t {
  kCommandUnspecified = -1,
  kCommandText = 1,
  kCommandTable = 2,
  kCommandStoredProcedure = 4,
  kCommandUnknown = 8,
};

constexpr int32_t kOptionUnspecified = -1;
// Execute option: the statement returns no rows to keep; every result it
// produces is read to its end, so that an error raised after the first
// result is not left unread.
constexpr int32_t kExecuteNoRecords = 0x80;
// The value of ActualSize when a field holds no value.
constexpr int32_t kSizeUnknown = -1;

// Default limits of a fresh Connection, in seconds.
constexpr int32_t kDefaultConnectionTimeout = 15;
constexpr int32_t kDefaultCommandTimeout = 30;

}  // namespace os::ado
