/*
 * Quotes values for ODBC connection texts and picks what depends on the driver. A driver library's
 * file name yields a DriverKind, and that kind yields the quoting rules, the fixed attributes and
 * the server keyword. The plain QuoteConnectionValue finds a form for whatever value it gets; the
 * one taking a ValueQuoting can refuse, so its result must be checked before the text is used.
 */
#include "port/ado/connection_string.h"

#include "port/ascii.h"

namespace os::ado {
namespace {

template <typename Char>
std::basic_string<Char> Quote(const std::basic_string<Char>& value) {
  // Blanks count only at the ends: " a" gets braces, "a b" does not.
  bool needsBraces = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (Char c : value) {
    if (c == ';' || c == '{' || c == '}' || c == '=') needsBraces = true;
  }
  if (!needsBraces) return value;
  std::basic_string<Char> quoted(1, '{');
  for (Char c : value) {
    quoted.push_back(c);
    // Worked through, "a;b}" comes out as "{a;b}}}".
    if (c == '}') quoted.push_back('}');
  }
  quoted.push_back('}');
  return quoted;
}

}  // namespace

std::string QuoteConnectionValue(const std::string& value) { return Quote(value); }

DriverKind KindOfDriver(const std::string& driverLibrary) {
  // Takes the part after the last slash of either kind; a path without one is the file name
  // itself.
  const size_t slash = driverLibrary.find_last_of("/\\");
  std::string file = slash == std::string::npos ? driverLibrary : driverLibrary.substr(slash + 1);
  for (char& c : file) c = os::AsciiLower(c);
  if (file.find("tdsodbc") != std::string::npos) return DriverKind::kFreeTds;
  if (file.find("sqlite") != std::string::npos) return DriverKind::kSqlite;
  if (file.find("psqlodbc") != std::string::npos) return DriverKind::kPostgres;
  return DriverKind::kOther;
}

ValueQuoting QuotingOfDriver(DriverKind kind) {
  return kind == DriverKind::kSqlite ? ValueQuoting::kNone : ValueQuoting::kBracesNoClose;
}

std::string FixedAttributes(DriverKind kind) {
  switch (kind) {
    case DriverKind::kFreeTds:
      return "TDS_Version=7.4;ClientCharset=UTF-8";
    case DriverKind::kSqlite:
      return "StepAPI=1";
    case DriverKind::kPostgres:
      return "UseDeclareFetch=1;Fetch=1000";
    case DriverKind::kOther:
      break;
  }
  return std::string();
}

const char* ServerKeyword(DriverKind kind, const std::string& server) {
  // "db1" is bare; "db1,1433" and an empty name are not.
  const bool bare = !server.empty() && server.find_first_of(",\\") == std::string::npos;
  return kind == DriverKind::kFreeTds && bare ? "Servername" : "Server";
}

bool QuoteConnectionValue(const std::string& value, ValueQuoting quoting, std::string* out) {
  out->clear();
  switch (quoting) {
    case ValueQuoting::kNone:
      if (value.find(';') != std::string::npos) return false;
      *out = value;
      return true;
    case ValueQuoting::kBracesNoClose:
      // Refused before quoting, so Quote has no closing brace to double on this path.
      if (value.find('}') != std::string::npos) return false;
      *out = Quote(value);
      return true;
    case ValueQuoting::kBraces:
      break;
  }
  *out = Quote(value);
  return true;
}

std::u16string QuoteConnectionValue(const std::u16string& value) { return Quote(value); }

}  // namespace os::ado
