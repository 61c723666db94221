// Writing values into ODBC connection texts. Any thread may call.
#pragma once

#include <string>

namespace os::ado {

// The value as it may stand after "keyword=": unchanged when it is safe as
// it is, otherwise in braces with every "}" doubled, so that no value can
// end its attribute early or add another keyword.
std::string QuoteConnectionValue(const std::string& value);
std::u16string QuoteConnectionValue(const std::u16string& value);

// How far a driver honours values in braces.
enum class ValueQuoting {
  kBraces,         // "{...}" with "}}" for a "}" inside
  kBracesNoClose,  // "{...}", but a "}" inside may end the value early
  kNone,           // braces are taken as part of the value; ";" always ends it
};

// The drivers whose connection texts the program knows how to write.
enum class DriverKind { kFreeTds, kSqlite, kPostgres, kOther };

// Which driver the library file at `driverLibrary` is, by its file name.
DriverKind KindOfDriver(const std::string& driverLibrary);

// What a driver of `kind` honours: kNone for the SQLite driver,
// kBracesNoClose for every other (FreeTDS, PostgreSQL's and any unknown
// driver), since a "}" inside is not read back alike by all of them.
ValueQuoting QuotingOfDriver(DriverKind kind);

// Attributes that go at the end of every connection text for a driver of
// `kind` ("keyword=value" pairs joined by ";", without a leading ";"), or
// empty. For FreeTDS they pin the protocol to TDS 7.4, so the driver never
// falls back to a protocol that sends the login in clear text, and name
// UTF-8 as the client character set, so that every value reaches the server
// as typed; they also keep a braced value from ending the text, where
// FreeTDS would take the closing brace into the value.
std::string FixedAttributes(DriverKind kind);

// The keyword that names the database server `server` for a driver of
// `kind`: "Server" for a host with a port or an instance ("host,1433",
// "host\\INSTANCE"); for FreeTDS a bare name is "Servername", the name of a
// server section of its freetds.conf (host, port, encryption, certificate
// checks), which FreeTDS reads for no other form of connection text.
const char* ServerKeyword(DriverKind kind, const std::string& server);

// Writes `value` as it may stand after "keyword=" for a driver with
// `quoting` into *out; false (and *out empty) when that driver cannot carry
// it without the value ending early and adding or changing a keyword: a ";"
// without braces, a "}" inside braces that do not escape it.
bool QuoteConnectionValue(const std::string& value, ValueQuoting quoting, std::string* out);

}  // namespace os::ado
