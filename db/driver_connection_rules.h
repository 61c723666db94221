// How the ODBC driver registered under a name takes a connection text: how
// its values must be quoted and what the program adds for it at the end.
// Any thread may use an instance it made.
#pragma once

#include <string>

#include "port/ado/connection_string.h"

class DriverConnectionRules {
 public:
  // Asks the driver manager which driver library stands behind
  // `driverName`; an unknown or missing driver gets the strictest rules.
  explicit DriverConnectionRules(const std::string& driverName);

  // Writes `value` as it may stand after "keyword=" into *out. False (and
  // *out empty) when this driver cannot carry the value without it ending
  // early and adding or changing a keyword.
  bool Quote(const std::string& value, std::string* out) const;
  // The character a refused value holds, for messages: "';'" or "'}'".
  const char* RefusedCharacter() const;
  // The keyword before the database server's name `server` ("Server", or
  // "Servername" for a FreeTDS server section).
  const char* ServerKeyword(const std::string& server) const;
  // Whether an empty database name makes this driver create a new database
  // file named after the whole connection text (the SQLite driver's way).
  bool EmptyDatabaseMakesNewFile() const;
  // What goes after the last value: ";keyword=value..." or empty.
  const std::string& Trailer() const { return trailer_; }

 private:
  os::ado::DriverKind kind_;
  std::string trailer_;
};
