/*
 * Keeps a locked map from module and function name to a function pointer, filled on first use with
 * this program's own functions. FindProcedure reads it, and a ProcedureOverride changes one entry
 * when built and puts the earlier state back when destroyed. The lock covers each lookup or
 * change, not the time an override lives, so other threads see the replacement too.
 */
#include "port/procedure_table.h"

#include <map>
#include <mutex>
#include <string>

#include "port/ascii.h"
#include "port/process_snapshot.h"
#include "port/system_exports.h"
#include "port/system_info.h"

namespace os {

namespace {

struct Table {
  std::mutex lock;
  std::map<std::string, std::map<std::string, Procedure>> modules;

  Table() {
    // The seam's own functions stand in for the exports, registered under
    // the names the kernel exports them by, and each only where the system
    // has that export.
    auto& kernel = modules["kernel32.dll"];
    auto add = [&](const char* name, Procedure standIn) {
      if (SystemExports("kernel32.dll", name)) kernel[name] = standIn;
    };
    // The cast drops the signature, so a caller must cast back to the function's real type before
    // calling.
    add("GlobalMemoryStatusEx", reinterpret_cast<Procedure>(&QueryMemoryStatusEx));
    add("GetDiskFreeSpaceExA", reinterpret_cast<Procedure>(&QueryDiskSpaceEx));
    add("CreateToolhelp32Snapshot", reinterpret_cast<Procedure>(&TakeProcessSnapshot));
    add("Process32First", reinterpret_cast<Procedure>(&FirstSnapshotProcess));
    add("Process32Next", reinterpret_cast<Procedure>(&NextSnapshotProcess));
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace

Procedure FindProcedure(const char* module, const char* name) {
  if (!module || !name) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto m = t.modules.find(Lower(module));
  if (m == t.modules.end()) return nullptr;
  // Unlike the module, the function name must match in case.
  auto p = m->second.find(name);
  return p == m->second.end() ? nullptr : p->second;
}

// Keeps the two name pointers without copying the text, so both strings must outlive the object.
// Overrides of one entry must end in reverse order, as each restores what it found.
ProcedureOverride::ProcedureOverride(const char* module, const char* name, Procedure replacement)
    : module_(module), name_(name), hadEntry_(false), previous_(nullptr) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto& exports = t.modules[Lower(module)];
  auto p = exports.find(name);
  if (p != exports.end()) {
    hadEntry_ = true;
    previous_ = p->second;
  }
  if (replacement) {
    exports[name] = replacement;
  } else {
    exports.erase(name);
  }
}

ProcedureOverride::~ProcedureOverride() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto& exports = t.modules[Lower(module_)];
  if (hadEntry_) {
    exports[name_] = previous_;
  } else {
    // There was no entry before, so none may remain.
    exports.erase(name_);
  }
}

}  // namespace os
