// Where the settings store lives and what it refuses: without a home a
// directory of the user's own, never a link or a file or directory another
// user planted; and a store that stays locked is waited for once.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/file_system.h"
#include "port/registry_store.h"
#include "tests/common/temp_dir.h"

using ::testing::HasSubstr;

namespace {

// Sets (or, with null, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

os::RegistryStatus CreateKey() {
  os::RegistryHandle key = nullptr;
  const os::RegistryStatus status = os::CreateRegistryKey(os::RootKey(os::RegistryRoot::kLocalMachine),
                                                          "SOFTWARE\\QuorlenTest", os::kRegistryAllAccess, &key);
  if (key) os::CloseRegistryKey(key);
  return status;
}

const uid_t kNobody = 65534;

// Without a home the store went to the shared /tmp/quorlen, which another
// user could make first (or make a link into a place of theirs). Now it is
// $TMPDIR/quorlen-<uid>, mode 0700, and refused unless it is the user's own.
TEST(RegistryStorePlace, WithoutAHomeAPrivateDirectoryThatCannotBePlanted) {
  ScopedEnv noStore("QUORLEN_REGISTRY", nullptr), noState("XDG_STATE_HOME", nullptr), noHome("HOME", nullptr);
  const std::string own = "quorlen-" + std::to_string(geteuid());
  {
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    EXPECT_EQ(os::RegistryStorePath(), tmp.File(own + "/registry.db"));
    EXPECT_EQ(CreateKey(), os::kRegistryOk);
    struct stat st {};
    ASSERT_EQ(lstat(tmp.File(own).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  struct Planted {
    const char* what;
    const char* refusal;
  };
  const Planted cases[] = {{"link", "is a symbolic link"},
                           {"open", "is open to other users"},
                           {"theirs", "belongs to another user"}};
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp, victim;
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    const std::string dir = tmp.File(own);
    if (std::string(c.what) == "link") {
      ASSERT_EQ(symlink(victim.path().c_str(), dir.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      if (std::string(c.what) == "open") {
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
      }
      if (std::string(c.what) == "theirs") {
        if (geteuid() != 0) {
          GTEST_SKIP() << "giving a directory away needs root";
        }
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
      }
    }
    EXPECT_EQ(CreateKey(), os::kRegistryCannotOpen);
    EXPECT_THAT(os::RegistryStoreRefusal(), HasSubstr(c.refusal));
    EXPECT_THAT(os::RegistryStoreRefusal(), HasSubstr(dir));
    EXPECT_TRUE(victim.Entries().empty());
    EXPECT_EQ(access((dir + "/registry.db").c_str(), F_OK), -1) << "a store was made in the planted directory";
  }
}

// A store file that is a link, or belongs to someone else, is refused (the
// link was followed, and root wrote through it); the target stays as it was.
TEST(RegistryStorePlace, StoreFileThatIsALinkOrAnotherUsersIsRefused) {
  TempDir dir;
  const std::string target = dir.File("target");
  { std::ofstream(target) << "theirs"; }
  const std::string link = dir.File("link.db");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    ScopedEnv store("QUORLEN_REGISTRY", link.c_str());
    EXPECT_EQ(CreateKey(), os::kRegistryCannotOpen);
    EXPECT_EQ(os::RegistryStoreRefusal(), "The settings store '" + link + "' is not used: it is a symbolic link");
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");

  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file away needs root";
  }
  const std::string theirs = dir.File("theirs.db");
  { std::ofstream(theirs) << ""; }
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  ScopedEnv store("QUORLEN_REGISTRY", theirs.c_str());
  EXPECT_EQ(CreateKey(), os::kRegistryCannotOpen);
  EXPECT_EQ(os::RegistryStoreRefusal(), "The settings store '" + theirs + "' is not used: it belongs to another user");
}

// Another process holds the store's write lock: the first write waits out
// the busy time-out and fails; later ones do not wait again, even once the
// lock is gone, so a run pays the time-out once.
TEST(RegistryStorePlace, LockedStoreIsWaitedForOnce) {
  TempDir dir;
  const std::string path = dir.File("registry.db");
  ScopedEnv store("QUORLEN_REGISTRY", path.c_str());
  {
    // Made by the program's own layout first.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      _exit(1);
    }
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0) _exit(2);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_NE(CreateKey(), os::kRegistryOk);
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The lock is gone, but the store that could not be used stays unused.
  EXPECT_EQ(CreateKey(), os::kRegistryCannotOpen);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A process that wrote to the store leaves no write-ahead log behind: what
// it wrote is in the file itself, and the next run has no log to read.
TEST(RegistryStorePlace, AProcessThatWroteLeavesNoWriteAheadLog) {
  TempDir dir;
  const std::string path = dir.File("registry.db");
  ScopedEnv store("QUORLEN_REGISTRY", path.c_str());
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::exit(CreateKey() == os::kRegistryOk && os::PathExists(path + "-wal") ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not go through a write-ahead log";
  EXPECT_FALSE(os::PathExists(path + "-wal")) << "the write-ahead log was left behind";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM reg_key WHERE path LIKE '%QuorlenTest'", -1, &statement,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace
