// Files and directories as the program uses them: exclusive creation of
// numbered output files, the log file's directory, daily-file clean-up and
// the program's own location. Paths are narrow text as the platform takes
// it. Any thread may call; failures return false or null with the
// platform's error number where a caller reports it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os {

struct FileCloser {
  void operator()(FILE* file) const;
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The error number that says a name is taken.
extern const int kErrorFileExists;
// The error number that says a name is too long for its file system.
extern const int kErrorNameTooLong;

// The operating system's own text for an error number of this seam (the
// reason a file could not be created, written or renamed).
std::string ErrorText(int error);

// The longest file name, in bytes, that `directory` ("" is the current one)
// takes; at least 14 and at most 255 whatever the file system answers.
size_t MaxFileNameLength(const std::string& directory);

bool PathExists(const std::string& path);

struct FileFacts {
  bool regular = false;
  bool directory = false;
  int64_t modifiedSeconds = 0;  // since 1970
};
bool GetFileFacts(const std::string& path, FileFacts* facts);

bool RemoveFile(const std::string& path);
// Gives `from` the name `to`, replacing a file of that name in one step;
// on failure *error (when given) holds the reason.
bool RenameFile(const std::string& from, const std::string& to, int* error = nullptr);
// Writes the stream's buffer and waits until the file's data is on disk;
// false when any of it failed, with the reason in *error when given.
bool FlushToDisk(FILE* file, int* error = nullptr);
// Asks the system to start writing to disk what the stream has handed it so
// far, without waiting, so that a later FlushToDisk waits for less; it
// promises nothing about the data. Does nothing where the system has no
// such request (Windows). Any thread that may write the stream, between
// its writes.
void StartWriteOut(FILE* file);
// `path` made absolute against the current directory (which is taken with
// every link resolved); empty when the current directory cannot be told.
std::string AbsolutePath(const std::string& path);
// Creates one directory (not its parents); false when it could not be made,
// with the reason in *error when given.
bool MakeDirectory(const std::string& path, int* error = nullptr);
bool ChangeDirectory(const std::string& path);
// The current directory, or empty when it cannot be told.
std::string CurrentDirectory();
// The running program's file, or empty when it cannot be told.
std::string ExecutablePath();

// Every name in `directory` ("" is the current one) but "." and "..";
// false when it cannot be read.
bool ListDirectory(const std::string& directory, std::vector<std::string>* names);

// Opens `path` for reading and writing, creating it when missing; a symbolic
// link in its place is refused, never followed. Null with *error set when it
// cannot be opened.
FILE* OpenForUpdate(const std::string& path, int* error);

// Writes `size` bytes at byte `offset` of an open file with one system call
// (more only when the platform takes part of the bytes), past the stream's
// own buffer and position. False when not all of them were written.
bool WriteFileAt(FILE* file, int64_t offset, const void* data, size_t size);

// Creates `path` only when no file or link of that name exists, open for
// reading and writing in binary mode. `permissions` are the POSIX bits before the creation mask
// (other platforms ignore them). Null with *error set (kErrorFileExists
// when the name is taken).
FILE* CreateNewFile(const std::string& path, unsigned permissions, int* error);

// Names the candidate with counter n into *name; false when no name can be
// formed (the search then ends).
using NumberedName = std::function<bool(int n, std::string* name)>;
struct NumberedFile {
  FilePtr file;      // null when no file was created
  std::string name;  // the name created, or the last one tried
  int error = 0;     // set when a creation failed for a reason other than a taken name
};
// Creates the first free name for n = 1, 2, ... maxCounter exclusively, so
// that no earlier file is ever overwritten. `beforeCreate` (may be empty)
// hears each name just before its creation is tried.
NumberedFile CreateNumberedFile(const NumberedName& nameFor, int maxCounter, unsigned permissions,
                                const std::function<void(const std::string&)>& beforeCreate = {});

}  // namespace os
