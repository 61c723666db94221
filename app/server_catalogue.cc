#include "app/server_catalogue.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/driver_diagnostic.h"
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

bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] < 0x80 && b[i] < 0x80 ? UpperAscii(static_cast<char>(a[i])) != UpperAscii(static_cast<char>(b[i]))
                                   : a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadServers(ServerCatalogue& catalogue, std::vector<std::string>* known) {
  RunSettings& settings = RunSettings::Instance();
  ADOConnectionItem* connection = settings.GetConnection();
  std::unique_ptr<DBResultSet> servers(connection != nullptr ? connection->ExecuteSQL(kServersQuery) : nullptr);
  if (!servers) {
    LogMessage(1, "Could not load server information.");
    LogMessage(1, "Error: [%s]", connection != nullptr ? connection->GetLastErrorText() : "");
    if (connection != nullptr) DriverDiagnostic::From(*connection).Log();
    return false;
  }

  const bool allServers = settings.GetAllServers();
  const std::string serviceName = settings.GetServiceName();
  bool anySelected = false;
  bool unreadable = false;
  for (int32_t row = 1; servers->HasRecord(); ++row) {
    int32_t id = 0;
    std::string rowServiceName;
    std::string mailStoreType;
    std::string version;
    // Read at full width: a server Id is a 16-bit number, and one outside
    // that range must not pass for another server's.
    int64_t fullId = 0;
    std::string idProblem;
    if (servers->GetInt64("Id", &fullId)) {
      if (fullId >= INT16_MIN && fullId <= INT16_MAX) {
        id = static_cast<int32_t>(fullId);
      } else {
        idProblem = "the value " + std::to_string(fullId) + " is outside the 16-bit range";
      }
    } else if (std::strcmp(servers->GetLastErrorText(), DBResultSet::kNullValue) != 0) {
      idProblem = servers->GetLastErrorText();
    }
    servers->GetString("ServiceName", &rowServiceName);
    servers->GetString("ORVVersion", &version);
    servers->GetString("MailStoreType", &mailStoreType);

    if (known) known->push_back(ToUpperAscii(rowServiceName));
    // Compared as Unicode: a name that the ANSI code page cannot hold would
    // otherwise turn into question marks on both sides and match another.
    std::u16string rowServiceNameText;
    const bool selected =
        allServers || (servers->GetWString("ServiceName", &rowServiceNameText)
                           ? EqualsIgnoringAsciiCase(settings.GetServiceNameText(), rowServiceNameText)
                           : EqualsIgnoringAsciiCase(serviceName, rowServiceName));
    if (selected && !idProblem.empty()) {
      LogMessage(1, "Server row %d ('%s'): cannot read its Id (%s)", row, ToUpperAscii(rowServiceName).c_str(),
                 idProblem.c_str());
      unreadable = true;
    } else if (selected) {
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

  // A selected server that cannot be told apart from the others is a failed
  // catalogue, not a server surveyed as empty.
  if (unreadable) return false;
  if (!anySelected) {
    LogMessage(4, "Unable to load server information for '%s'", serviceName.c_str());
    return false;
  }
  return true;
}
