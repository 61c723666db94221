/*
 * Checks the helpers around ODBC calls that need no database: the mapping from SQLSTATE and phase
 * to an error code, the sorting of return codes into values passed on and exceptions, and the
 * quoting of connection string values.
 */
#include <gtest/gtest.h>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/ado/connection_string.h"
#include "port/ado/odbc_call.h"

namespace os::ado {

// The phase matters as well as the state: HYT00 is a plain failure while connecting but a time
// limit for a statement. Different states may share a code, as 42S02 and 42P01 do. States without
// a code of their own, the empty one included, give kFail.
TEST(OdbcCall, HresultFollowsTheSqlState) {
  struct Case {
    const char* state;
    OdbcPhase phase;
    ErrorCode expected;
  } cases[] = {
      {"28000", OdbcPhase::kConnect, kLoginFailed},
      {"08001", OdbcPhase::kConnect, kFail},
      {"IM002", OdbcPhase::kConnect, kFail},
      {"HYT00", OdbcPhase::kConnect, kFail},
      {"42S02", OdbcPhase::kStatement, kNoSuchTable},
      {"42P01", OdbcPhase::kStatement, kNoSuchTable},
      {"42601", OdbcPhase::kStatement, kErrorsInCommand},
      {"42000", OdbcPhase::kStatement, kErrorsInCommand},
      {"42501", OdbcPhase::kStatement, kPermissionDenied},
      {"23505", OdbcPhase::kStatement, kIntegrityViolation},
      {"HYT00", OdbcPhase::kStatement, kTimeLimitReached},
      {"22003", OdbcPhase::kStatement, kDataOverflow},
      {"HY000", OdbcPhase::kStatement, kFail},
      {"08S01", OdbcPhase::kStatement, kFail},
      {"", OdbcPhase::kStatement, kFail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCodeForSqlState(c.state, c.phase), c.expected) << c.state;
  }
}

// The null handle has no diagnostics to offer, so the return code alone must decide. Codes that
// aren't failures come back unchanged, which lets a caller tell SQL_NO_DATA from a fetched row.
TEST(OdbcCall, PassesSuccessAndNoDataAndRaisesOnFailure) {
  EXPECT_EQ(CheckOdbc(SQL_SUCCESS, SQL_HANDLE_ENV, nullptr, OdbcPhase::kStatement), SQL_SUCCESS);
  EXPECT_EQ(CheckOdbc(SQL_SUCCESS_WITH_INFO, SQL_HANDLE_ENV, nullptr, OdbcPhase::kStatement), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(CheckOdbc(SQL_NO_DATA, SQL_HANDLE_ENV, nullptr, OdbcPhase::kStatement), SQL_NO_DATA);
  EXPECT_THROW(CheckOdbc(SQL_ERROR, SQL_HANDLE_ENV, nullptr, OdbcPhase::kStatement), ComError);
  EXPECT_THROW(CheckOdbc(SQL_INVALID_HANDLE, SQL_HANDLE_ENV, nullptr, OdbcPhase::kStatement), ComError);
}

// A value is wrapped in braces when it holds a separator or a brace, or has a space at either end;
// an inner space is left alone. Inside the braces a closing brace is doubled, so "a}b" becomes
// "{a}}b}", while an opening one stays single.
TEST(ConnectionString, QuotesOnlyValuesThatCouldChangeTheText) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"localhost", "localhost"},
      {"host,1433", "host,1433"},
      {"host\\INSTANCE", "host\\INSTANCE"},
      {"", ""},
      {"pa ss", "pa ss"},
      {"a;b", "{a;b}"},
      {"x;Database=other", "{x;Database=other}"},
      {"a=b", "{a=b}"},
      {"{a", "{{a}"},
      {"a}b", "{a}}b}"},
      {"}", "{}}}"},
      {" lead", "{ lead}"},
      {"trail ", "{trail }"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteConnectionValue(c.value), c.expected) << c.value;
}

}  // namespace os::ado
