/*
 * Turns what the driver said of a failed connect into log lines and a likely cause. From copies
 * the state, native number and message out of the connection item, so the diagnostic outlives the
 * item that OpenConnection drops on failure. SetupDatabaseConnection then calls Log for the
 * driver's own words and LogConnectAdvice for the hint. The hint rests on CauseOfConnectFailure,
 * an ordered list of tests in which the first match wins, so moving a test can change the cause
 * reported.
 */
#include "app/driver_diagnostic.h"

#include <sstream>
#include <utility>

#include "db/connection_item.h"
#include "log/log_message.h"
#include "port/ascii.h"

namespace {

// Driver error numbers that name a cause whatever the SQLSTATE beside them.
constexpr int32_t kLoginFailedNumber = 18456;
constexpr int32_t kCannotOpenDatabaseNumber = 4060;
constexpr int32_t kConnectTimedOutNumber = 20003;

// Tries the word at each offset and ignores ASCII case, so "kerberos" is found in "No Kerberos
// credentials". A word as long as the message is tried once, at offset 0.
bool Mentions(const std::string& message, std::string_view word) {
  if (word.size() > message.size()) return false;
  for (size_t i = 0; i + word.size() <= message.size(); ++i) {
    if (os::AsciiEqualNoCase(std::string_view(message).substr(i, word.size()), word)) return true;
  }
  return false;
}

}  // namespace

DriverDiagnostic::DriverDiagnostic(std::string sqlState, int32_t nativeError, std::string message)
    : sqlState_(std::move(sqlState)), nativeError_(nativeError), message_(std::move(message)) {}

DriverDiagnostic DriverDiagnostic::From(const ConnectionItem& item) {
  return DriverDiagnostic(item.GetLastSqlState(), item.GetLastNativeError(), item.GetLastDriverMessage());
}

// Specific signs come before broader ones, because one diagnostic can carry both: state 28000 with
// number 4060 gives kNoDatabase, not kLoginRefused. An empty diagnostic matches no test and ends
// as kUnknown.
ConnectCause DriverDiagnostic::CauseOfConnectFailure(bool dbAuth) const {
  // The driver manager's own words when no such driver is registered, or
  // its library cannot be loaded.
  if (sqlState_.compare(0, 2, "IM") == 0 || Mentions(message_, "Can't open lib") ||
      Mentions(message_, "Data source name not found")) {
    return ConnectCause::kNoDriver;
  }
  // Stands before the login tests, so a message that names Kerberos beside SQLSTATE 28000 is put
  // down to the ticket and not to a refused login.
  if (Mentions(message_, "gssapi") || Mentions(message_, "kerberos") || Mentions(message_, "krb5")) {
    return ConnectCause::kNoKerberosTicket;
  }
  if (nativeError_ == kCannotOpenDatabaseNumber || Mentions(message_, "Cannot open database")) {
    return ConnectCause::kNoDatabase;
  }
  if (nativeError_ == kLoginFailedNumber || sqlState_ == "28000") return ConnectCause::kLoginRefused;
  if (sqlState_ == "HYT00" || sqlState_ == "S1T00" || nativeError_ == kConnectTimedOutNumber) {
    return ConnectCause::kNoAnswer;
  }
  // FreeTDS's words when the line was open but the login went wrong before
  // the server said why: without a database login that is, on Linux, almost
  // always a Kerberos login that found no ticket; with one, a peer that does
  // not speak as SQL Server.
  if (Mentions(message_, "connection failed")) {
    return dbAuth ? ConnectCause::kNoAnswer : ConnectCause::kNoKerberosTicket;
  }
  // Only the first two characters count, so 08001 and 08S01 both match. The test comes last so
  // that 08001 with number 20003 has already returned kNoAnswer.
  if (sqlState_.compare(0, 2, "08") == 0) return ConnectCause::kUnreachable;
  return ConnectCause::kUnknown;
}

void DriverDiagnostic::Log() const {
  if (sqlState_.empty() && message_.empty()) return;
  std::istringstream lines(message_);
  std::string line;
  bool first = true;
  // The second condition lets the body run once even for an empty message, so a lone SQLSTATE is
  // still logged. For "a\n\nb" the first line carries state and number, the blank one is skipped
  // and b follows by itself.
  while (std::getline(lines, line) || first) {
    if (first) {
      LogMessage(1, "Database driver said (SQLSTATE %s, native error %d): %s", sqlState_.c_str(),
                 static_cast<int>(nativeError_), line.c_str());
      first = false;
    } else if (!line.empty()) {
      LogMessage(1, "Database driver said: %s", line.c_str());
    }
  }
}

void DriverDiagnostic::LogConnectAdvice(bool dbAuth, const std::string& server, const std::string& database) const {
  // With no default case, a compiler can warn when a new ConnectCause has no advice here.
  switch (CauseOfConnectFailure(dbAuth)) {
    case ConnectCause::kNoDriver:
      LogMessage(1, "Likely cause: no ODBC driver is registered as \"SQL Server\", or it cannot be loaded; register "
                    "FreeTDS's driver under that name in odbcinst.ini (see CONNECTING in the manual page)");
      break;
    case ConnectCause::kUnreachable:
      LogMessage(1, "Likely cause: the database server '%s' could not be reached; check the host name and the port "
                    "or instance given with -n (host,port or host\\instance), that SQL Server runs there and that no "
                    "firewall blocks the port",
                 server.c_str());
      break;
    case ConnectCause::kNoAnswer:
      LogMessage(1, "Likely cause: '%s' accepted the connection but did not answer as SQL Server; check that -n "
                    "names the SQL Server's port or instance and that the server is not overloaded",
                 server.c_str());
      break;
    case ConnectCause::kLoginRefused:
      if (dbAuth) {
        LogMessage(1, "Likely cause: the server refused the login; check the login and password given with "
                      "-dbuser and -dbpass or at the prompt (a Windows account is written DOMAIN\\user)");
      } else {
        LogMessage(1, "Likely cause: the server refused this account's Windows authentication; check that the "
                      "account has a login on the server, or use -dbauth");
      }
      break;
    case ConnectCause::kNoDatabase:
      LogMessage(1, "Likely cause: the server has no database '%s', or the login may not open it; check -db and "
                    "the login's rights",
                 database.c_str());
      break;
    case ConnectCause::kNoKerberosTicket:
      LogMessage(1, "Likely cause: Windows authentication found no usable Kerberos ticket; check the ticket with "
                    "klist (kinit for a domain account), name the server with -n by the host name of its service "
                    "principal, not an IP address, or use -dbauth with DOMAIN\\user");
      break;
    case ConnectCause::kUnknown:
      break;
  }
}
