#include "port/ado/connection_string.h"

namespace os::ado {
namespace {

template <typename Char>
std::basic_string<Char> Quote(const std::basic_string<Char>& value) {
  bool needsBraces = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (Char c : value) {
    if (c == ';' || c == '{' || c == '}' || c == '=') needsBraces = true;
  }
  if (!needsBraces) return value;
  std::basic_string<Char> quoted(1, '{');
  for (Char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back('}');
  }
  quoted.push_back('}');
  return quoted;
}

}  // namespace

std::string QuoteConnectionValue(const std::string& value) { return Quote(value); }

std::u16string QuoteConnectionValue(const std::u16string& value) { return Quote(value); }

}  // namespace os::ado
