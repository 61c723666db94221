#include "port/file_system.h"

namespace os {

NumberedFile CreateNumberedFile(const NumberedName& nameFor, int maxCounter, unsigned permissions,
                                const std::function<void(const std::string&)>& beforeCreate) {
  NumberedFile result;
  for (int n = 1; n <= maxCounter; ++n) {
    if (!nameFor(n, &result.name)) break;
    if (PathExists(result.name)) continue;
    if (beforeCreate) beforeCreate(result.name);
    int error = 0;
    result.file.reset(CreateNewFile(result.name, permissions, &error));
    if (result.file) return result;
    // Someone took the name since the check: move on to the next one. Any
    // other failure would hit every counter alike.
    if (error != kErrorFileExists) {
      result.error = error;
      break;
    }
  }
  return result;
}

}  // namespace os
