/*
 * Matches an argument vector against declared names. The maps serve as both declaration and
 * result: a key says that a name is known, its value says what was given. Names must therefore be
 * declared before Parse, which writes into the entry that an argument matches. Parse ignores ASCII
 * case, while the getters look the declared spelling up exactly.
 */
#include "cmdline/command_line_parser.h"

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z fold: the other bytes of a name compare as they are, whatever
// the locale.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  // A shorter b stops the loop at its terminator, and the last test rejects a longer one: "srv"
  // against "srv2" ends with b[3] == '2', so false.
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return b[i] == '\0';
}

const char kMoreInfo[] = ". Use -? for more information.";

}  // namespace

bool CommandLineParser::AddFlagArg(const char* name) {
  if (name != nullptr) flags_[name] = false;
  return true;
}

bool CommandLineParser::AddValueArg(const char* name) {
  // A null value means declared but not given, which GetArgValue answers for undeclared names too.
  if (name != nullptr) values_[name] = nullptr;
  return true;
}

bool CommandLineParser::Fail(const std::string& message) {
  errorText_ = message;
  return false;
}

bool CommandLineParser::Parse(int argc, const char* const* argv) {
  errorText_.clear();
  valueIndexes_.clear();
  if (argc < 1) return true;
  if (argc == 1) return Fail(std::string("No argument specified") + kMoreInfo);

  int i = 1;
  // A null entry marks the end of the vector even if argc claims more.
  while (i < argc && argv[i] != nullptr) {
    const char* arg = argv[i];
    if (arg[0] != '-' && arg[0] != '/') return Fail(std::string("Invalid argument: ") + arg + kMoreInfo);
    const char* name = arg + 1;

    bool isFlag = false;
    // Flags are searched first, so a name declared both ways acts as a flag and takes no value.
    for (auto& [flag, given] : flags_) {
      if (EqualsIgnoringAsciiCase(flag, name)) {
        given = true;
        isFlag = true;
        break;
      }
    }
    if (isFlag) {
      ++i;
      continue;
    }

    const char** slot = nullptr;
    const std::string* slotName = nullptr;
    for (auto& [option, value] : values_) {
      if (EqualsIgnoringAsciiCase(option, name)) {
        slot = &value;
        slotName = &option;
        break;
      }
    }
    if (slot == nullptr) return Fail(std::string("Invalid argument: ") + arg + kMoreInfo);

    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return Fail(std::string("Argument required with ") + arg + kMoreInfo);

    // Only "-name" of a declared option counts as a missing value; "/name"
    // and undeclared names are ordinary values.
    if (value[0] == '-') {
      // With "user" and "pass" declared as value options, "-user -pass" fails here, while "-user
      // -5" takes "-5" as the value.
      bool isOption = false;
      for (const auto& entry : flags_) isOption = isOption || EqualsIgnoringAsciiCase(entry.first, value + 1);
      for (const auto& entry : values_) isOption = isOption || EqualsIgnoringAsciiCase(entry.first, value + 1);
      if (isOption) {
        return Fail(std::string("Argument value required between ") + arg + " and " + value + " for " + arg +
                    kMoreInfo);
      }
    }
    *slot = value;
    // Keyed by the declared name, not the typed one, so that the getter finds it. "-u a -u b"
    // records positions 2 and 4, while the slot keeps only "b".
    valueIndexes_[*slotName].push_back(i + 1);
    i += 2;
  }
  return true;
}

bool CommandLineParser::IsFlagSet(const char* name) const {
  if (name == nullptr) return false;
  auto it = flags_.find(name);
  return it != flags_.end() && it->second;
}

std::vector<int> CommandLineParser::GetArgValueIndexes(const char* name) const {
  if (name == nullptr) return {};
  auto it = valueIndexes_.find(name);
  return it == valueIndexes_.end() ? std::vector<int>() : it->second;
}

const char* CommandLineParser::GetArgValue(const char* name) const {
  if (name == nullptr) return nullptr;
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second;
}
