// What the database driver said of a failed call, kept apart from the
// layer's own error text; for a failed connect also what it most likely
// means for the administrator. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class ConnectionItem;

// The likely causes of a failed connect that the program can tell apart.
enum class ConnectCause {
  kUnknown,
  kNoDriver,         // no driver is registered as "SQL Server", or it cannot be loaded
  kUnreachable,      // no answer on that host and port, or no such host
  kNoAnswer,         // something listens but the login did not finish in time
  kLoginRefused,     // the server turned the login away
  kNoDatabase,       // the server has no such database, or the login may not open it
  kNoKerberosTicket  // Windows authentication without a usable Kerberos ticket
};

class DriverDiagnostic {
 public:
  DriverDiagnostic() = default;
  // The diagnostic that `item` keeps of its last failed call.
  static DriverDiagnostic From(const ConnectionItem& item);
  DriverDiagnostic(std::string sqlState, int32_t nativeError, std::string message);

  // Read as the diagnostic of a failed ConnectToDB, with or without
  // database authentication.
  ConnectCause CauseOfConnectFailure(bool dbAuth) const;
  // Logs the driver's SQLSTATE, native error and message at level 1, one
  // line for each line of the message; nothing when the driver said nothing.
  void Log() const;
  // Logs at level 1 the likely cause of a failed connect and what to check,
  // for a run with or without database authentication against `server` and
  // `database`; nothing when the cause cannot be told.
  void LogConnectAdvice(bool dbAuth, const std::string& server, const std::string& database) const;

 private:
  std::string sqlState_;
  int32_t nativeError_ = 0;
  std::string message_;
};
