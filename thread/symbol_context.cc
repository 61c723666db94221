#include "thread/symbol_context.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "port/debug_output.h"
#include "port/file_system.h"

namespace {

void AppendItem(std::string& path, const char* item) {
  if (!path.empty()) path += ';';
  path += item;
}

}  // namespace

char* BuildSymbolPath(char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  std::string path;

  path = os::CurrentDirectory();
  if (path.size() >= size) path.clear();

  const std::string program = os::ExecutablePath();
  // A name that does not fit the buffer would lose its directory.
  if (!program.empty() && program.size() < size - 1) {
    const size_t n = program.size();
    std::memcpy(buffer, program.data(), n);
    buffer[n] = '\0';
    char* cut = nullptr;
    for (char* p = buffer + n - 1; p >= buffer; --p) {
      if (*p == '\\' || *p == '/' || *p == ':') {
        cut = p;
        break;
      }
    }
    if (cut && cut != buffer) {
      // A colon belongs to the directory it ends (a drive name); a separator does not.
      if (*cut == ':') ++cut;
      *cut = '\0';
      AppendItem(path, buffer);
    }
  }

  for (const char* name : {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH", "SYSTEMROOT"}) {
    // Like the buffer-sized query it stands for, a value that does not fit is skipped.
    const char* value = getenv(name);
    if (value && strlen(value) < size) AppendItem(path, value);
  }

  os::WriteDebugText("Symbols Path: ");
  os::WriteDebugText(path.c_str());
  os::WriteDebugText("\n");

  size_t length = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return buffer;
}

ProcessSymbols::ProcessSymbols() : symbolPath_(new char[kPathSize]()) {
  BuildSymbolPath(symbolPath_.get(), kPathSize);
}

// No symbol handler on this platform: nothing to clean up when initialised.
ProcessSymbols::~ProcessSymbols() = default;

ProcessSymbols& ProcessSymbolContext() {
  static ProcessSymbols symbols;
  return symbols;
}
