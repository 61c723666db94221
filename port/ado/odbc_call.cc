#include "port/ado/odbc_call.h"

#include <cstring>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/code_page.h"
#include "port/utf_codec.h"

namespace {

struct Diagnostics {
  std::string firstState;
  std::string text;
};

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostics diag;
  if (handle == nullptr) return diag;
  for (SQLSMALLINT record = 1; record < 32; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                  static_cast<SQLSMALLINT>(sizeof(message) / sizeof(message[0])), &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    std::u16string wideState(reinterpret_cast<const char16_t*>(state), 5);
    std::u16string wideText(reinterpret_cast<const char16_t*>(message));
    if (record == 1) diag.firstState = os::Utf16ToUtf8(wideState);
    if (!diag.text.empty()) diag.text += "\n";
    diag.text += os::Utf16ToAnsi(wideText);
  }
  return diag;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

HRESULT HResultForSqlState(const std::string& state, OdbcPhase phase) {
  if (phase == OdbcPhase::kConnect) {
    // Only the standard "invalid authorization" state names a refused login;
    // every other connect failure reads as a database that cannot be opened.
    return state == "28000" ? DB_SEC_E_AUTH_FAILED : E_FAIL;
  }
  if (state == "42S02" || state == "42P01") return DB_E_NOTABLE;
  if (state == "42501") return DB_SEC_E_PERMISSIONDENIED;
  if (StartsWith(state, "42") || state == "37000") return DB_E_ERRORSINCOMMAND;
  if (StartsWith(state, "23")) return DB_E_INTEGRITYVIOLATION;
  if (state == "22003") return DB_E_DATAOVERFLOW;
  if (state == "22005" || state == "22018" || state == "07006") return DB_E_CANTCONVERTVALUE;
  if (state == "HYT00" || state == "S1T00" || state == "57014") return DB_E_ABORTLIMITREACHED;
  if (state == "HY008") return DB_E_CANCELED;
  if (state == "28000") return DB_SEC_E_AUTH_FAILED;
  return E_FAIL;
}

std::string FirstSqlState(SQLSMALLINT handleType, SQLHANDLE handle) {
  return ReadDiagnostics(handleType, handle).firstState;
}

SQLRETURN CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, OdbcPhase phase) {
  switch (rc) {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    case SQL_NO_DATA:
      return rc;
    case SQL_INVALID_HANDLE:
      throw ComError(E_FAIL, "Invalid ODBC handle.");
    case SQL_NEED_DATA:
      throw ComError(E_FAIL, "The driver asked for parameter data that was not supplied.");
    case SQL_STILL_EXECUTING:
      throw ComError(E_FAIL, "The driver is still executing the statement.");
    default: {
      Diagnostics diag = ReadDiagnostics(handleType, handle);
      throw ComError(HResultForSqlState(diag.firstState, phase), diag.text);
    }
  }
}
