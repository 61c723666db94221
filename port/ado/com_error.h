// The error that a failing data-access call raises: a code and, where the
// driver supplied them, a description, the SQLSTATE and the driver's own
// error number. Raised and caught on the thread that made the call.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "port/ado/error_code.h"

namespace os::ado {

class ComError : public std::exception {
 public:
  // `description` is UTF-16, as the driver reports it.
  ComError(ErrorCode code, std::u16string description, std::string sqlState = std::string(),
           int32_t nativeError = 0);

  ErrorCode Error() const noexcept { return code_; }
  // The driver's diagnostic text, or empty.
  const std::u16string& Description() const noexcept { return description_; }
  // The five-character SQLSTATE of the driver's first diagnostic, or empty
  // when the failure did not come from the driver.
  const std::string& SqlState() const noexcept { return sqlState_; }
  // The driver's native error number of that diagnostic, or 0.
  int32_t NativeError() const noexcept { return nativeError_; }
  // The description as UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  ErrorCode code_;
  std::u16string description_;
  std::string sqlState_;
  int32_t nativeError_;
  std::string what_;
};

// The error for a column (or other item) that is asked for by a name or a
// place the collection does not have.
[[noreturn]] void RaiseItemNotFound();

}  // namespace os::ado
