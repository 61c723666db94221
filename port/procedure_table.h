// Functions found by module and name at run time, as a system library's
// exports are: a table of this platform's stand-ins. Tests can take an entry
// out or put another function in its place for the life of a scope. Any
// thread may call.
#pragma once

namespace os {

using Procedure = void (*)();

// Null when the module does not export the name. Module names ignore case.
Procedure FindProcedure(const char* module, const char* name);

class ProcedureOverride {
 public:
  // A null replacement removes the entry.
  ProcedureOverride(const char* module, const char* name, Procedure replacement);
  ~ProcedureOverride();
  ProcedureOverride(const ProcedureOverride&) = delete;
  ProcedureOverride& operator=(const ProcedureOverride&) = delete;

 private:
  const char* module_;
  const char* name_;
  bool hadEntry_;
  Procedure previous_;
};

}  // namespace os
