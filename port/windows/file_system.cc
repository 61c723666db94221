#include "port/file_system.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

// Narrow paths are text in the ANSI code page, which is what the C run
// time's and the "A" interfaces take.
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

void FileCloser::operator()(FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool GetFileFacts(const std::string& path, FileFacts* facts) {
  struct _stat64 st {};
  if (::_stat64(path.c_str(), &st) != 0) return false;
  facts->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  facts->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  facts->modifiedSeconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool MakeDirectory(const std::string& path, int* error) {
  if (::CreateDirectoryA(path.c_str(), nullptr) != 0) return true;
  if (error) *error = ErrnoOf(::GetLastError());
  return false;
}

bool ChangeDirectory(const std::string& path) { return ::SetCurrentDirectoryA(path.c_str()) != 0; }

bool RenameFile(const std::string& from, const std::string& to, int* error) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
  if (error) *error = ErrnoOf(::GetLastError());
  return false;
}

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
  char buffer[MAX_PATH];
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(buffer, length);
}

std::string CurrentDirectory() {
  DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return std::string();
  std::string buffer(needed, '\0');
  DWORD length = ::GetCurrentDirectoryA(needed, &buffer[0]);
  if (length == 0 || length >= needed) return std::string();
  buffer.resize(length);
  return buffer;
}

std::string ExecutablePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameA(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // A name that fills the buffer has been cut: try again with more room.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  std::string pattern = (directory.empty() ? std::string(".") : directory) + "\\*";
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names->push_back(std::move(name));
  } while (::FindNextFileA(find, &entry));
  ::FindClose(find);
  return true;
}

namespace {

FILE* OpenDescriptor(const std::string& path, int flags, int mode, const char* fileMode, int* error) {
  int fd = ::_open(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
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
