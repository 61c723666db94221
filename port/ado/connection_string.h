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

// What the driver library at `driverLibrary` honours: kNone for the SQLite
// driver, kBracesNoClose for every other (FreeTDS, PostgreSQL's and any
// unknown driver), since a "}" inside is not read back alike by all of them.
ValueQuoting QuotingOfDriver(const std::string& driverLibrary);

// Writes `value` as it may stand after "keyword=" for a driver with
// `quoting` into *out; false (and *out empty) when that driver cannot carry
// it without the value ending early and adding or changing a keyword: a ";"
// without braces, a "}" inside braces that do not escape it.
bool QuoteConnectionValue(const std::string& value, ValueQuoting quoting, std::string* out);

}  // namespace os::ado
