#include "port/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "port/code_page.h"

// Narrow paths are text in the ANSI code page; every call goes through the
// wide interfaces, with a path too long for the classic limit of 260
// characters handed over in its \\?\ form, so that long paths work on every
// supported system, whether or not long paths are switched on.
namespace os {

const int kErrorFileExists = EEXIST;
const int kErrorNameTooLong = ENAMETOOLONG;

namespace {

// The system's error codes in the C library's numbering, so that callers
// see one kind of error number from every call of this seam.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

// NTFS and FAT with long names both stop at 255 characters.
size_t MaxFileNameLength(const std::string& /*directory*/) { return 255; }

namespace {

// Below this length every call takes the path as it is (CreateDirectoryW's
// own limit is 248 characters).
constexpr size_t kShortPathLimit = 240;

std::mutex gCurrentLock;
// Set when the current directory is one the system cannot make current (too
// long for it): relative paths are then resolved against it here.
std::wstring gLongCurrent;

std::wstring Wide(const std::string& text) {
  std::u16string wide = AnsiToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

std::wstring SystemFullPath(const std::wstring& path) {
  DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring buffer(needed, L'\0');
  DWORD length = ::GetFullPathNameW(path.c_str(), needed, &buffer[0], nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  buffer.resize(length);
  return buffer;
}

// The path made absolute: against the long current directory when one is
// set, else by the system.
std::wstring FullPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  std::wstring base;
  {
    std::lock_guard<std::mutex> lock(gCurrentLock);
    base = gLongCurrent;
  }
  if (base.empty() || IsAbsolute(path)) return SystemFullPath(path);
  if (!path.empty() && IsSeparator(path[0])) return SystemFullPath(base.substr(0, 2) + path);
  std::wstring joined = base;
  if (!IsSeparator(joined.back())) joined += L'\\';
  joined += path;
  return SystemFullPath(joined);
}

// What the wide calls take for `path`: itself when short, otherwise its full
// form behind \\?\ (\\?\UNC\ for a share).
std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Wide(path);
  bool longCurrent;
  {
    std::lock_guard<std::mutex> lock(gCurrentLock);
    longCurrent = !gLongCurrent.empty();
  }
  if (wide.size() < kShortPathLimit && !longCurrent) return wide;
  std::wstring full = FullPath(wide);
  if (full.empty() || full.rfind(L"\\\\?\\", 0) == 0) return full.empty() ? wide : full;
  if (full.size() < kShortPathLimit) return full;
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The path as the program shows it: without the \\?\ the system may add.
std::wstring Plain(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

void FileCloser::operator()(FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool GetFileFacts(const std::string& path, FileFacts* facts) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts->directory = directory;
  facts->regular = !directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // 100-ns steps since 1601 to seconds since 1970.
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  facts->modifiedSeconds = static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
  return true;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(SystemPath(path).c_str()) != 0; }

bool MakeDirectory(const std::string& path, int* error) {
  if (::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0) return true;
  if (error) *error = ErrnoOf(::GetLastError());
  return false;
}

bool ChangeDirectory(const std::string& path) {
  const std::wstring full = FullPath(Wide(path));
  if (full.empty()) return false;
  std::lock_guard<std::mutex> lock(gCurrentLock);
  if (::SetCurrentDirectoryW(full.c_str())) {
    gLongCurrent.clear();
    return true;
  }
  // A directory too long to be made current on this system (no long-path
  // support switched on) is kept as the current one here instead.
  const std::wstring longForm = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  const DWORD attributes = ::GetFileAttributesW(longForm.c_str());
  if (full.size() < MAX_PATH - 1 || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  gLongCurrent = full;
  return true;
}

bool RenameFile(const std::string& from, const std::string& to, int* error) {
  if (::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  if (error) *error = ErrnoOf(::GetLastError());
  return false;
}

// Windows has no request that starts a file's write-out without waiting
// for it: FlushToDisk does the whole write.
void StartWriteOut(FILE*) {}

bool FlushToDisk(FILE* file, int* error) {
  if (std::fflush(file) != 0) {
    if (error) *error = errno;
    return false;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0) return true;
  if (error) *error = ErrnoOf(::GetLastError());
  return false;
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring full = FullPath(Wide(path));
  return full.empty() ? std::string() : Narrow(Plain(full));
}

std::string CurrentDirectory() {
  {
    std::lock_guard<std::mutex> lock(gCurrentLock);
    if (!gLongCurrent.empty()) return Narrow(gLongCurrent);
  }
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring buffer(needed, L'\0');
  DWORD length = ::GetCurrentDirectoryW(needed, &buffer[0]);
  if (length == 0 || length >= needed) return std::string();
  buffer.resize(length);
  return Narrow(Plain(buffer));
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // A name that fills the buffer has been cut: try again with more room.
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(Plain(buffer));
    }
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  std::wstring pattern = SystemPath(directory.empty() ? std::string(".") : directory);
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names->push_back(Narrow(name));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return true;
}

namespace {

FILE* OpenDescriptor(const std::string& path, int flags, int mode, const char* fileMode, int* error) {
  int fd = ::_wopen(SystemPath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
  FILE* file = fd >= 0 ? ::_fdopen(fd, fileMode) : nullptr;
  if (!file) {
    *error = errno;
    if (fd >= 0) ::_close(fd);
  }
  return file;
}

}  // namespace

FILE* OpenForUpdate(const std::string& path, int* error) {
  return OpenDescriptor(path, _O_RDWR | _O_CREAT, _S_IREAD | _S_IWRITE, "r+b", error);
}

bool WriteFileAt(FILE* file, int64_t offset, const void* data, size_t size) {
  // An overlapped offset writes at that place without moving the stream's
  // own position, as pwrite does.
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, chunk, &written, &at) || written == 0) return false;
    bytes += written;
    offset += written;
    size -= written;
  }
  return true;
}

FILE* CreateNewFile(const std::string& path, unsigned /*permissions*/, int* error) {
  return OpenDescriptor(path, _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE, "wb", error);
}

}  // namespace os
