#include "app/connection_setup.h"

#include <memory>
#include <string>

#include "app/run_settings.h"
#include "app/driver_diagnostic.h"
#include "db/ado_connection_item.h"
#include "db/connection_text.h"
#include "db/driver_connection_rules.h"
#include "log/log_message.h"
#include "port/secure_memory.h"

namespace {

// The server's keyword is the registered driver's (Server, or Servername for
// a FreeTDS server section), and each form ends in what that driver needs
// after the values (see DriverConnectionRules).
constexpr char kDatabaseAuthForm[] = "Driver={SQL Server};%s=%s;Database=%s;uid=%s;pwd=%s%s";
constexpr char kWindowsAuthForm[] = "Driver={SQL Server};%s=%s;Database=%s;Trusted_Connection=yes%s";

// Quotes each value the way the driver registered as "SQL Server" reads it
// back, and refuses a value that driver cannot carry without the value
// ending early and adding or changing a keyword.
class ValueQuoter {
 public:
  ValueQuoter() : rules_(kDriverName) {}

  // A quoted copy of a value that may be secret, wiped when it goes; false
  // after logging which value was refused (never the value itself).
  bool Quote(const char* what, const std::string& value, os::Secret* quoted) {
    std::string text;
    const bool ok = rules_.Quote(value, &text);
    *quoted = os::Secret(std::move(text));
    if (!ok) {
      LogMessage(1, "The %s holds a character that the '%s' driver cannot take safely (%s); nothing was sent to it",
                 what, kDriverName, rules_.RefusedCharacter());
    }
    return ok;
  }
  const char* ServerKeyword(const std::string& server) const { return rules_.ServerKeyword(server); }
  const char* Trailer() const { return rules_.Trailer().c_str(); }

 private:
  DriverConnectionRules rules_;
};

}  // namespace

bool RunSettings::OpenConnection(const char* connectionText) {
  if (connectionText == nullptr || connection_) return false;
  auto item = std::make_unique<ADOConnectionItem>();
  bool connected = item->ConnectToDB(connectionText);
  // The connect ran under the driver's default limits; statements get none.
  item->SetCommandTimeout(0);
  if (!connected) {
    LogMessage(4, "...connection failed (%s).", item->GetLastErrorText());
    lastFailure_ = DriverDiagnostic::From(*item);
    return false;
  }
  connection_ = std::move(item);
  return true;
}

bool SetupDatabaseConnection() {
  RunSettings& settings = RunSettings::Instance();
  const std::string server = settings.GetDbServer();
  const std::string database = settings.GetDbName();
  LogMessage(2, "Connect to database server: %s", server.c_str());
  LogMessage(2, "Database name: %s", database.c_str());

  // Values go in quoted where needed, so that none of them can end its
  // attribute and add or change another keyword.
  ConnectionText text;
  bool fits = false;
  bool safe;
  {
    ValueQuoter quoter;
    os::Secret quotedServer, quotedDatabase;
    safe = quoter.Quote("server name", server, &quotedServer) && quoter.Quote("database name", database, &quotedDatabase);
    if (settings.GetDbAuth()) {
      LogMessage(4, "Authentication Type: Database Authentication");
      LogMessage(4, "DBMS Type: %s", "SQL");
      std::string login = settings.GetDbLogin();
      std::string password = settings.GetDbPassword();
      os::Secret quotedLogin, quotedPassword;
      safe = safe && quoter.Quote("login", login, &quotedLogin) && quoter.Quote("password", password, &quotedPassword);
      os::WipeString(password);
      if (safe) {
        fits = text.Format(kDatabaseAuthForm, quoter.ServerKeyword(server), quotedServer.c_str(),
                           quotedDatabase.c_str(), quotedLogin.c_str(), quotedPassword.c_str(), quoter.Trailer());
      }
    } else {
      LogMessage(4, "Authentication Type: Windows Authentication");
      if (safe) {
        fits = text.Format(kWindowsAuthForm, quoter.ServerKeyword(server), quotedServer.c_str(),
                           quotedDatabase.c_str(), quoter.Trailer());
      }
    }
  }
  if (!safe) {
    LogMessage(1, "Failed to open database connection");
    return false;
  }
  if (!fits) {
    LogMessage(1, "The connection text would exceed %zu characters; use shorter server, database, login or "
                  "password values",
               ConnectionText::kRoom);
    LogMessage(1, "Failed to open database connection");
    return false;
  }

  bool opened = settings.OpenConnection(text.c_str());
  text.Wipe();
  // Not needed again: the connection is the only thing it opens.
  if (opened) settings.WipeDbPassword();
  if (!opened) {
    const DriverDiagnostic& failure = settings.GetLastDriverDiagnostic();
    failure.Log();
    LogMessage(1, "Failed to open database connection");
    failure.LogConnectAdvice(settings.GetDbAuth(), server, database);
    return false;
  }
  LogMessage(2, "Database connection opened!");
  return true;
}
