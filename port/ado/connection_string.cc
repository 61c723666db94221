#include "port/ado/connection_string.h"

std::string QuoteConnectionValue(const std::string& value) {
  bool needsBraces = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value) {
    if (c == ';' || c == '{' || c == '}' || c == '=') needsBraces = true;
  }
  if (!needsBraces) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back('}');
  }
  quoted.push_back('}');
  return quoted;
}
