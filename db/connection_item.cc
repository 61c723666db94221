/*
 * Keeps the last error of a connection as one record of text, code, SQLSTATE, native number and
 * driver message. Each SetError form replaces the whole record, so nothing of an earlier failure
 * lingers, while SetDriverDiagnostic changes only the driver's part and so has to come after it.
 */
#include "db/connection_item.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kMaxErrorText = 1024;
}

void ConnectionItem::SetError(const char* text, int32_t code) { SetError(text, code, std::string(), 0); }

void ConnectionItem::SetError(const char* text, int32_t code, const std::string& sqlState, int32_t nativeError) {
  errorText_.assign(text != nullptr ? text : "");
  if (errorText_.size() > kMaxErrorText) errorText_.resize(kMaxErrorText);
  errorCode_ = code;
  sqlState_ = sqlState;
  nativeError_ = nativeError;
  driverMessage_.clear();
}

void ConnectionItem::SetError(const char* text, int32_t code, const std::string& sqlState, int32_t nativeError,
                              const std::string& driverMessage) {
  // Order matters: the short form clears the driver's fields, which the next call then fills.
  SetError(text, code);
  SetDriverDiagnostic(sqlState, nativeError, driverMessage);
}

void ConnectionItem::SetDriverDiagnostic(const std::string& sqlState, int32_t nativeError,
                                         const std::string& message) {
  sqlState_ = sqlState;
  nativeError_ = nativeError;
  driverMessage_ = message;
  if (driverMessage_.size() > kMaxErrorText) driverMessage_.resize(kMaxErrorText);
}

void ConnectionItem::SetErrorF(int32_t code, const char* format, ...) {
  // One byte more than the limit, so 1024 characters fit beside the terminator; vsnprintf cuts
  // longer messages.
  char buffer[kMaxErrorText + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  SetError(buffer, code);
}
