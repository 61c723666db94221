/*
 * Builds the data-access exception and raises its fixed not-found case.
 */
#include "port/ado/com_error.h"

#include "port/utf_codec.h"

namespace os::ado {

// what_ is converted from the member because the parameter has been moved from, so it must stay
// declared after description_.
ComError::ComError(ErrorCode code, std::u16string description, std::string sqlState, int32_t nativeError)
    : code_(code),
      description_(std::move(description)),
      sqlState_(std::move(sqlState)),
      nativeError_(nativeError),
      what_(Utf16ToUtf8(description_)) {}

void RaiseItemNotFound() {
  throw ComError(kItemNotFound, u"Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

}  // namespace os::ado
