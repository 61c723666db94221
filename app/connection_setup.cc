#include "app/connection_setup.h"

#include <memory>
#include <string>

#include "app/run_settings.h"
#include "db/ado_connection_item.h"
#include "db/connection_text.h"
#include "log/log_message.h"
#include "port/ado/connection_string.h"
#include "port/secure_memory.h"

namespace {

constexpr char kDatabaseAuthForm[] = "Driver={SQL Server};Server=%s;Database=%s;uid=%s;pwd=%s";
constexpr char kWindowsAuthForm[] = "Driver={SQL Server};Server=%s;Database=%s;Trusted_Connection=yes";

// A quoted copy of a value that may be secret; wiped when it goes.
os::Secret QuotedValue(const std::string& value) { return os::Secret(os::ado::QuoteConnectionValue(value)); }

}  // namespace

bool RunSettings::OpenConnection(const char* connectionText) {
  if (connectionText == nullptr || connection_) return false;
  auto item = std::make_unique<ADOConnectionItem>();
  bool connected = item->ConnectToDB(connectionText);
  // The connect ran under the driver's default limits; statements get none.
  item->SetCommandTimeout(0);
  if (!connected) {
    LogMessage(4, "...connection failed (%s).", item->GetLastErrorText());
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
  bool fits;
  {
    const os::Secret quotedServer = QuotedValue(server);
    const os::Secret quotedDatabase = QuotedValue(database);
    if (settings.GetDbAuth()) {
      LogMessage(4, "Authentication Type: Database Authentication");
      LogMessage(4, "DBMS Type: %s", "SQL");
      std::string login = settings.GetDbLogin();
      std::string password = settings.GetDbPassword();
      const os::Secret quotedLogin = QuotedValue(login);
      const os::Secret quotedPassword = QuotedValue(password);
      os::WipeString(password);
      fits = text.Format(kDatabaseAuthForm, quotedServer.c_str(), quotedDatabase.c_str(), quotedLogin.c_str(),
                         quotedPassword.c_str());
    } else {
      LogMessage(4, "Authentication Type: Windows Authentication");
      fits = text.Format(kWindowsAuthForm, quotedServer.c_str(), quotedDatabase.c_str());
    }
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
  if (!opened) {
    LogMessage(1, "Failed to open database connection");
    return false;
  }
  LogMessage(2, "Database connection opened!");
  return true;
}
