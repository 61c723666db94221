// The one place where the result of an ODBC call is judged: a failed call
// becomes a ComError whose HRESULT follows the call's SQLSTATE and whose
// description is the driver's diagnostic text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "port/ado/hresult.h"

// What the call was part of; a connect maps its SQLSTATEs differently.
enum class OdbcPhase { kConnect, kStatement };

// Returns `rc` when it is SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA;
// throws ComError for anything else. `handle` may be null when no handle
// exists yet (allocation of the environment).
SQLRETURN CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, OdbcPhase phase);

// The HRESULT that a failure with this five-character SQLSTATE maps to.
HRESULT HResultForSqlState(const std::string& sqlState, OdbcPhase phase);

// The first SQLSTATE of the handle's diagnostics, or empty.
std::string FirstSqlState(SQLSMALLINT handleType, SQLHANDLE handle);
