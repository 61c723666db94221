// A registry store in a temporary directory for the life of a test, so that
// no test reads or writes the user's own store.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/common/temp_dir.h"

#include "port/registry_store.h"

class TempRegistry {
 public:
  TempRegistry() {
    dir_ = MakeTempDirectory("quorlen_registry_");
    path_ = dir_ + "/registry.db";
    if (const char* old = getenv("QUORLEN_REGISTRY")) {
      hadOld_ = true;
      old_ = old;
    }
    setenv("QUORLEN_REGISTRY", path_.c_str(), 1);
  }
  ~TempRegistry() {
    if (hadOld_) {
      setenv("QUORLEN_REGISTRY", old_.c_str(), 1);
    } else {
      // Points at a path that cannot be created, never at the user's store.
      setenv("QUORLEN_REGISTRY", "/dev/null/quorlen-registry.db", 1);
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path_ + suffix).c_str());
    rmdir(dir_.c_str());
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
  std::string old_;
  bool hadOld_ = false;
};
