// Generic command-line parser: the program declares flag options and value
// options, hands over its argument vector, and then asks what was given.
#pragma once

#include <map>
#include <string>
#include <vector>

class CommandLineParser {
 public:
  CommandLineParser() = default;
  CommandLineParser(const CommandLineParser&) = delete;
  CommandLineParser& operator=(const CommandLineParser&) = delete;

  // Names are given without the '-' or '/' prefix. Declaring a name again
  // resets it to "not given". Both always return true.
  bool AddFlagArg(const char* name);
  bool AddValueArg(const char* name);

  // Walks argv[1..argc-1]. False at the first fault, with GetErrorText()
  // holding its one message; options before the fault keep their effect.
  // Values point into argv, which must outlive the parser's use.
  bool Parse(int argc, const char* const* argv);

  // Names exactly as declared. Undeclared names are "not given".
  bool IsFlagSet(const char* name) const;
  const char* GetArgValue(const char* name) const;
  // The argv positions of every value given for `name` (an option given
  // twice has two), in order; kept also when Parse failed later on.
  std::vector<int> GetArgValueIndexes(const char* name) const;

  // Empty unless the last Parse failed.
  const char* GetErrorText() const { return errorText_.c_str(); }

 private:
  bool Fail(const std::string& message);

  std::map<std::string, bool> flags_;
  std::map<std::string, const char*> values_;
  std::map<std::string, std::vector<int>> valueIndexes_;
  std::string errorText_;
};
