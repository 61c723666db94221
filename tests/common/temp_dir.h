// Temporary directories for tests, under $TMPDIR (else /tmp), so that a test
// run keeps its files inside its own work folder.
#pragma once

#include <string>
#include <vector>

// Makes a fresh directory and returns its path; the caller removes it.
std::string MakeTempDirectory(const char* prefix = "quorlen_test_");

// A fresh directory, removed with all its contents at the end of the scope.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "quorlen_test_");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries, sorted, without "." and "..".
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};
