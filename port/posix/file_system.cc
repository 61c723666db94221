#include "port/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

const int kErrorFileExists = EEXIST;
const int kErrorNameTooLong = ENAMETOOLONG;

std::string ErrorText(int error) { return std::strerror(error); }

size_t MaxFileNameLength(const std::string& directory) {
  const long max = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  // No answer (or no limit) leaves the common one.
  if (max <= 0 || max > NAME_MAX) return NAME_MAX;
  return max < 14 ? 14 : static_cast<size_t>(max);
}

void FileCloser::operator()(FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

// stat follows symbolic links, so a dangling link counts as absent here, yet CreateNewFile fails
// on it with EEXIST, which sends CreateNumberedFile on to the next counter.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool GetFileFacts(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  facts->regular = S_ISREG(st.st_mode);
  facts->directory = S_ISDIR(st.st_mode);
  facts->modifiedSeconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to, int* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = errno;
  return false;
}

void StartWriteOut(FILE* file) {
  // Only a hint: a failure here leaves the whole write to FlushToDisk.
  (void)::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool FlushToDisk(FILE* file, int* error) {
  // fflush comes first because fsync covers only what has reached the kernel; bytes still in the
  // stdio buffer would be missed.
  if (std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0) return true;
  if (error) *error = errno;
  return false;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string dir = CurrentDirectory();
  // An unknown current directory gives an empty result, not a relative path.
  if (dir.empty()) return dir;
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

bool MakeDirectory(const std::string& path, int* error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (error) *error = errno;
  return false;
}

bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // A name that fills the buffer may have been cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

// Appends to `names` without clearing it, in whatever order readdir yields.
bool ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(dir);
  return true;
}

FILE* OpenForUpdate(const std::string& path, int* error) {
  // Without O_TRUNC an existing file keeps its contents; O_NOFOLLOW refuses a symbolic link as the
  // last path component.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  FILE* file = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
  if (!file) {
    *error = errno;
    // Closed only after errno is saved, since close may overwrite it.
    if (fd >= 0) ::close(fd);
  }
  return file;
}

// Goes past the stdio buffer and leaves the file position alone. A short write continues where it
// stopped: 100 bytes at offset 50 with 60 written goes on with 40 at offset 110.
bool WriteFileAt(FILE* file, int64_t offset, const void* data, size_t size) {
  const int fd = ::fileno(file);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// O_EXCL makes the check and the creation one step: of two callers racing for a name, one gets the
// file and the other sees kErrorFileExists. `error` must not be null.
FILE* CreateNewFile(const std::string& path, unsigned permissions, int* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
  FILE* file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!file) {
    *error = errno;
    if (fd >= 0) ::close(fd);
  }
  return file;
}

}  // namespace os
