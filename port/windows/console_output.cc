/*
 * Writes UTF-16 text directly to the console behind a C stream. A false result comes before
 * anything is written, when the stream is null or not a console.
 */
#include "port/console_output.h"

#include <io.h>
#include <windows.h>

namespace os {

bool WriteConsoleUnicode(FILE* stream, std::u16string_view text) {
  if (stream == nullptr) return false;
  const int fd = ::_fileno(stream);
  if (fd < 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  // What the stream still holds goes first, in its order.
  std::fflush(stream);
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    // Long text goes out in pieces: 20000 units become 8192, 8192 and 3616 if each call takes its
    // whole chunk.
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteConsoleW(handle, units, chunk, &written, nullptr) || written == 0) break;
    units += written;
    left -= written;
  }
  return true;
}

}  // namespace os
