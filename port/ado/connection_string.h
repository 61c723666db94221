// Writing values into ODBC connection texts. Any thread may call.
#pragma once

#include <string>

namespace os::ado {

// The value as it may stand after "keyword=": unchanged when it is safe as
// it is, otherwise in braces with every "}" doubled, so that no value can
// end its attribute early or add another keyword.
std::string QuoteConnectionValue(const std::string& value);
std::u16string QuoteConnectionValue(const std::u16string& value);

}  // namespace os::ado
