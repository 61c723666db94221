#include "tests/common/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#include <gtest/gtest.h>

// mkdtemp's contract on every platform: a fresh directory with a random
// suffix, created exclusively and open to its owner only.
std::string MakeTempDirectory(const char* prefix) {
  // TMPDIR first, also on Windows, so that a test run under Wine keeps its
  // files in the run's work folder too.
  const char* base = getenv("TMPDIR");
  std::error_code error;
  const std::string root =
      base != nullptr && *base ? std::string(base) : std::filesystem::temp_directory_path(error).generic_string();
  const std::string dir = root + "/" + prefix;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = dir;
    for (int i = 0; i < 6; ++i) path += kLetters[pick(random)];
    if (std::filesystem::create_directory(path, error)) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
      return path;
    }
    if (error) break;
  }
  ADD_FAILURE() << "cannot create a temporary directory " << dir << "XXXXXX: " << error.message();
  return dir + "XXXXXX";
}

TempDir::TempDir(const char* prefix) : path_(MakeTempDirectory(prefix)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
