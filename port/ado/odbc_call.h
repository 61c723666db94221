// The one place where the result of an ODBC call is judged: a failed call
// becomes a ComError whose code follows the call's SQLSTATE, and which
// carries the driver's diagnostic text, SQLSTATE and native error number.
// Internal to port/ado.
#pragma once

#include "port/ado/odbc_api.h"

#include <string>

#include "port/ado/error_code.h"

namespace os::ado {

// What the call was part of; a connect maps its SQLSTATEs differently.
enum class OdbcPhase { kConnect, kStatement };

// Returns `rc` when it is SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA;
// throws ComError for anything else. `handle` may be null when no handle
// exists yet (allocation of the environment).
// Every fetched field passes through here, so the common answer costs no call.
[[noreturn]] void RaiseOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, OdbcPhase phase);
inline SQLRETURN CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, OdbcPhase phase) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return rc;
  RaiseOdbc(rc, handleType, handle, phase);
}

// The code that a failure with this five-character SQLSTATE maps to.
ErrorCode ErrorCodeForSqlState(const std::string& sqlState, OdbcPhase phase);

// The first SQLSTATE of the handle's diagnostics, or empty.
std::string FirstSqlState(SQLSMALLINT handleType, SQLHANDLE handle);

}  // namespace os::ado
