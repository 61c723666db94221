#include "app/server_catalogue.h"

#include <memory>

#include "app/run_settings.h"
#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "log/log_message.h"

namespace {

constexpr char kServersQuery[] = "SELECT Id,ServiceName,MailStoreType,ORVVersion from ServerConfig ORDER BY Id";

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToUpperAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool LoadServers(ServerCatalogue& catalogue) {
  RunSettings& settings = RunSettings::Instance();
  ADOConnectionItem* connection = settings.GetConnection();
  std::unique_ptr<DBResultSet> servers(connection != nullptr ? connection->ExecuteSQL(kServersQuery) : nullptr);
  if (!servers) {
    LogMessage(1, "Could not load server information.");
    LogMessage(1, "Error: [%s]", connection != nullptr ? connection->GetLastErrorText() : "");
    return false;
  }

  const bool allServers = settings.GetAllServers();
  const std::string serviceName = settings.GetServiceName();
  bool anySelected = false;
  while (servers->HasRecord()) {
    int32_t id = 0;
    std::string rowServiceName;
    std::string mailStoreType;
    std::string version;
    servers->GetShort("Id", &id);
    servers->GetString("ServiceName", &rowServiceName);
    servers->GetString("ORVVersion", &version);
    servers->GetString("MailStoreType", &mailStoreType);

    if (allServers || EqualsIgnoringAsciiCase(serviceName, rowServiceName)) {
      std::string upper = ToUpperAscii(rowServiceName);
      catalogue.emplace(id, upper);
      LogMessage(4, "Found Service [%d] [%s] [%s] [%s]", id, upper.c_str(), mailStoreType.c_str(), version.c_str());
      anySelected = true;
    }
    // Fixed by the first row in Id order that has one, selected or not.
    if (settings.GetMailStoreType().empty()) settings.SetMailStoreType(mailStoreType);
    servers->MoveNext();
  }
  servers.reset();

  if (!anySelected) {
    LogMessage(4, "Unable to load server information for '%s'", serviceName.c_str());
    return false;
  }
  return true;
}
