#include "db/driver_connection_rules.h"

#include "port/ado/connection_string.h"
#include "port/ado/driver_list.h"

using os::ado::ValueQuoting;

DriverConnectionRules::DriverConnectionRules(const std::string& driverName) {
  const os::ado::DriverKind kind = os::ado::KindOfDriver(os::ado::DriverLibrary(driverName));
  kind_ = static_cast<int>(kind);
  quoting_ = static_cast<int>(os::ado::QuotingOfDriver(kind));
  const std::string fixed = os::ado::FixedAttributes(kind);
  if (!fixed.empty()) trailer_ = ";" + fixed;
}

bool DriverConnectionRules::Quote(const std::string& value, std::string* out) const {
  return os::ado::QuoteConnectionValue(value, static_cast<ValueQuoting>(quoting_), out);
}

const char* DriverConnectionRules::RefusedCharacter() const {
  return static_cast<ValueQuoting>(quoting_) == ValueQuoting::kNone ? "';'" : "'}'";
}

const char* DriverConnectionRules::ServerKeyword(const std::string& server) const {
  return os::ado::ServerKeyword(static_cast<os::ado::DriverKind>(kind_), server);
}

bool DriverConnectionRules::EmptyDatabaseMakesNewFile() const {
  return static_cast<os::ado::DriverKind>(kind_) == os::ado::DriverKind::kSqlite;
}
