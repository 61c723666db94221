/*
 * Turns failed ODBC calls into ComErrors. RaiseOdbc answers return codes that say enough by
 * themselves with a fixed text; for the rest it reads the handle's diagnostic records, and the
 * SQLSTATE of the first one, together with the phase of the call, decides the error code. The
 * records belong to the handle and its next ODBC call may replace them, so they must be read
 * before anything else is done with it.
 */
#include "port/ado/odbc_call.h"

#include <cstring>
#include <utility>

#include "port/ado/com_error.h"
#include "port/utf_codec.h"

namespace os::ado {
namespace {

struct Diagnostics {
  std::string firstState;
  int32_t firstNative = 0;
  std::u16string text;
};

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostics diag;
  // Without a handle there is nothing to ask; the empty state then maps to kFail.
  if (handle == nullptr) return diag;
  // Records count from 1. The bound stops the loop after 31 of them even if the driver has not
  // answered SQL_NO_DATA.
  for (SQLSMALLINT record = 1; record < 32; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                  static_cast<SQLSMALLINT>(sizeof(message) / sizeof(message[0])), &length);
    // A message cut to the 1023 units that fit answers SQL_SUCCESS_WITH_INFO and is kept.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    std::u16string wideState(reinterpret_cast<const char16_t*>(state), 5);
    std::u16string wideText(reinterpret_cast<const char16_t*>(message));
    // Later records add only their text; state and native number stay those of the first.
    if (record == 1) {
      diag.firstState = Utf16ToUtf8(wideState);
      diag.firstNative = static_cast<int32_t>(native);
    }
    if (!diag.text.empty()) diag.text += u"\n";
    diag.text += wideText;
  }
  return diag;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

ErrorCode ErrorCodeForSqlState(const std::string& state, OdbcPhase phase) {
  if (phase == OdbcPhase::kConnect) {
    // Only the standard "invalid authorization" state names a refused login;
    // every other connect failure reads as a database that cannot be opened.
    return state == "28000" ? kLoginFailed : kFail;
  }
  // This test and the next must come before the one for class 42, which would turn 42S02, 42P01
  // and 42501 into kErrorsInCommand.
  if (state == "42S02" || state == "42P01") return kNoSuchTable;
  if (state == "42501") return kPermissionDenied;
  if (StartsWith(state, "42") || state == "37000") return kErrorsInCommand;
  if (StartsWith(state, "23")) return kIntegrityViolation;
  if (state == "22003") return kDataOverflow;
  if (state == "22005" || state == "22018" || state == "07006") return kCannotConvertValue;
  if (state == "HYT00" || state == "S1T00" || state == "57014") return kTimeLimitReached;
  if (state == "HY008") return kCanceled;
  if (state == "28000") return kLoginFailed;
  return kFail;
}

std::string FirstSqlState(SQLSMALLINT handleType, SQLHANDLE handle) {
  return ReadDiagnostics(handleType, handle).firstState;
}

void RaiseOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, OdbcPhase phase) {
  switch (rc) {
    case SQL_INVALID_HANDLE:
      throw ComError(kFail, u"Invalid ODBC handle.");
    case SQL_NEED_DATA:
      throw ComError(kFail, u"The driver asked for parameter data that was not supplied.");
    case SQL_STILL_EXECUTING:
      throw ComError(kFail, u"The driver is still executing the statement.");
    default: {
      Diagnostics diag = ReadDiagnostics(handleType, handle);
      throw ComError(ErrorCodeForSqlState(diag.firstState, phase), std::move(diag.text), diag.firstState,
                     diag.firstNative);
    }
  }
}

}  // namespace os::ado
