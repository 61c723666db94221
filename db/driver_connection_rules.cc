/*
 * Settles the driver's kind once, at construction, and derives every later answer about quoting,
 * keywords and the trailer from it.
 */
#include "db/driver_connection_rules.h"

#include "port/ado/driver_list.h"

using os::ado::DriverKind;
using os::ado::ValueQuoting;

DriverConnectionRules::DriverConnectionRules(const std::string& driverName)
    : kind_(os::ado::KindOfDriver(os::ado::DriverLibrary(driverName))) {
  const std::string fixed = os::ado::FixedAttributes(kind_);
  // The leading semicolon lets callers append the trailer directly after the last value; without
  // fixed attributes it stays empty.
  if (!fixed.empty()) trailer_ = ";" + fixed;
}

bool DriverConnectionRules::Quote(const std::string& value, std::string* out) const {
  return os::ado::QuoteConnectionValue(value, os::ado::QuotingOfDriver(kind_), out);
}

const char* DriverConnectionRules::RefusedCharacter() const {
  // An unquoted value would end at a semicolon.
  return os::ado::QuotingOfDriver(kind_) == ValueQuoting::kNone ? "';'" : "'}'";
}

const char* DriverConnectionRules::ServerKeyword(const std::string& server) const {
  return os::ado::ServerKeyword(kind_, server);
}

bool DriverConnectionRules::EmptyDatabaseMakesNewFile() const { return kind_ == DriverKind::kSqlite; }
