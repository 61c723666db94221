#include "port/procedure_table.h"

#include <strings.h>

#include <map>
#include <mutex>
#include <string>

#include "port/process_snapshot.h"
#include "port/system_info.h"

namespace {

struct Table {
  std::mutex lock;
  std::map<std::string, std::map<std::string, Procedure>> modules;

  Table() {
    auto& kernel = modules["kernel32.dll"];
    kernel["GlobalMemoryStatusEx"] = reinterpret_cast<Procedure>(&GlobalMemoryStatusEx);
    kernel["GetDiskFreeSpaceExA"] = reinterpret_cast<Procedure>(&GetDiskFreeSpaceExA);
    kernel["CreateToolhelp32Snapshot"] = reinterpret_cast<Procedure>(&CreateToolhelp32Snapshot);
    kernel["Process32First"] = reinterpret_cast<Procedure>(&Process32First);
    kernel["Process32Next"] = reinterpret_cast<Procedure>(&Process32Next);
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

}  // namespace

Procedure GetProcAddress(const char* module, const char* name) {
  if (!module || !name) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto m = t.modules.find(Lower(module));
  if (m == t.modules.end()) return nullptr;
  auto p = m->second.find(name);
  return p == m->second.end() ? nullptr : p->second;
}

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
    exports.erase(name_);
  }
}
