#include "thread/symbol_context.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "port/clock.h"
#include "port/debug_output.h"

namespace {

void AppendItem(std::string& path, const char* item) {
  if (!path.empty()) path += ';';
  path += item;
}

}  // namespace

char* BuildSymbolPath(char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  std::string path;

  if (getcwd(buffer, size)) path = buffer;

  ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
  // A name that fills the buffer may have been cut; its directory would be wrong.
  if (n > 0 && static_cast<size_t>(n) < size - 1) {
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
#ifdef SYS_pidfd_open
  process_ = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(os::CurrentProcessId()), 0));
  if (process_ >= 0) fcntl(process_, F_SETFD, FD_CLOEXEC);
#endif
}

ProcessSymbols::~ProcessSymbols() {
  // No symbol handler on this platform: nothing to clean up when initialised.
  if (process_ >= 0) close(process_);
}

ProcessSymbols& ProcessSymbolContext() {
  static ProcessSymbols symbols;
  return symbols;
}
