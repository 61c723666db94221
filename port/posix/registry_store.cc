/*
 * Keeps a registry of keys and values in an SQLite file and adds live views for processor
 * descriptions, counter names and performance data. Names become UTF-8 at the public calls; the
 * shared helpers then choose by the handle's source between a live view and the store. Work on the
 * store holds its mutex from fetching the connection until the last statement is done, and changes
 * run inside WriteTransaction. Opened handles are heap objects that CloseRegistryKey frees, while
 * the four root handles are static.
 */
#include "port/registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "port/ascii.h"
#include "port/code_page.h"
#include "port/cpu_info.h"
#include "port/performance_data.h"
#include "port/utf_codec.h"

namespace os {

// These numbers are written to the root column of the store, so renumbering them would detach
// existing rows from their keys.
enum class RootId : int { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2, PerformanceData = 3 };

// Which source answers for a key: the store, or one of the live views.
enum class KeySource { Stored, Hardware, Perflib, Performance };

// A handle carries only a root and a path, no row or connection. It therefore outlives a reopened
// store, but its key may have been deleted meanwhile, so operations that depend on the key look it
// up again.
struct RegistryOpenKey {
  RootId root;
  std::string path;  // normalised, UTF-8, no leading or trailing backslash
  bool predefined;
  bool writable;
  KeySource source;
};

namespace {

// The predefined flag, true in these four, keeps CloseRegistryKey from deleting static objects.
// The empty path means the root itself, which has no row in the store.
RegistryOpenKey classesRoot{RootId::ClassesRoot, "", true, true, KeySource::Stored};
RegistryOpenKey currentUser{RootId::CurrentUser, "", true, true, KeySource::Stored};
RegistryOpenKey localMachine{RootId::LocalMachine, "", true, true, KeySource::Stored};
RegistryOpenKey performanceData{RootId::PerformanceData, "", true, false, KeySource::Performance};

// ---------------------------------------------------------------- names

bool IEquals(const std::string& a, const char* b) { return AsciiEqualNoCase(a, b); }

// Drops empty pieces, so leading, trailing and doubled backslashes vanish: "\A\\B\" gives "A" and
// "B".
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A smaller count gives an ancestor: the parts A, B, C with count 2 give "A\B", and count 0 gives
// the empty root path.
std::string JoinPath(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// Splitting and joining both sides normalises the result; with an empty sub it is the base key
// again.
std::string Combine(const std::string& base, const std::string& sub) {
  std::vector<std::string> parts = SplitPath(base);
  for (std::string& p : SplitPath(sub)) parts.push_back(std::move(p));
  return JoinPath(parts, parts.size());
}

// A path of one component has the empty root path as its parent.
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Narrow names arrive in the ANSI code page; the store keeps UTF-8.
std::string AnsiNameToUtf8(const char* name) { return name ? Utf16ToUtf8(AnsiToUtf16(std::string(name))) : ""; }
// Null becomes the empty name, which means the key itself when opening and the unnamed value when
// reading or writing.
std::string WideNameToUtf8(const char16_t* name) { return name ? Utf16ToUtf8(std::u16string(name)) : ""; }

// Data of these types is converted between encodings on the way in and out; other types pass as
// raw bytes.
bool IsStringType(uint32_t type) {
  return type == RegistryValueType::kString || type == RegistryValueType::kExpandString ||
         type == RegistryValueType::kMultiString;
}

// ---------------------------------------------------------------- live views

const char kHardwarePrefix[] = "HARDWARE";
const char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor";
const char kPerflibKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
const char kPerflibEnglishKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009";

struct StoredValue {
  uint32_t type = RegistryValueType::kNone;
  std::string data;  // text types: UTF-8 with the terminators as written
};

// Decides where a key lives, and so whether it can be written. Everything below HARDWARE counts as
// hardware, even names that do not exist, so nothing is stored there. The Perflib match is exact
// for two keys; another subkey of Perflib goes to the store.
KeySource SourceOf(RootId root, const std::string& path) {
  if (root == RootId::PerformanceData) return KeySource::Performance;
  if (root != RootId::LocalMachine) return KeySource::Stored;
  std::vector<std::string> parts = SplitPath(path);
  if (!parts.empty() && IEquals(parts[0], kHardwarePrefix)) return KeySource::Hardware;
  if (IEquals(path, kPerflibKey) || IEquals(path, kPerflibEnglishKey)) return KeySource::Perflib;
  return KeySource::Stored;
}

// Subkeys of a hardware key, or nothing when there is no such key.
std::optional<std::vector<std::string>> HardwareSubkeys(const std::string& path) {
  static const char* const kChain[] = {"HARDWARE", "HARDWARE\\DESCRIPTION", "HARDWARE\\DESCRIPTION\\System",
                                       kProcessorKey};
  static const char* const kChildren[] = {"DESCRIPTION", "System", "CentralProcessor"};
  // The first three levels have one fixed child each, paired by index: "HARDWARE\DESCRIPTION"
  // gives "System".
  for (size_t i = 0; i < 3; ++i) {
    if (IEquals(path, kChain[i])) return std::vector<std::string>{kChildren[i]};
  }
  size_t processors = ReadProcessorDescriptions().size();
  if (IEquals(path, kProcessorKey)) {
    std::vector<std::string> names;
    for (size_t i = 0; i < processors; ++i) names.push_back(std::to_string(i));
    return names;
  }
  if (IEquals(Parent(path), kProcessorKey)) {
    std::string leaf = Leaf(path);
    // Accepts only the spelling that enumeration produces: "1" passes, but "01" converts to 1 and
    // back to "1", which differs. The length limit keeps std::stoul within range.
    if (!leaf.empty() && leaf.find_first_not_of("0123456789") == std::string::npos && leaf.size() < 6 &&
        std::stoul(leaf) < processors && std::to_string(std::stoul(leaf)) == leaf) {
      // An empty list means a key without children, unlike nullopt, which means no such key.
      return std::vector<std::string>{};
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, StoredValue>> HardwareValues(const std::string& path) {
  std::vector<std::pair<std::string, StoredValue>> values;
  if (!IEquals(Parent(path), kProcessorKey)) return values;
  std::vector<ProcessorDescription> cpus = ReadProcessorDescriptions();
  unsigned long index = std::strtoul(Leaf(path).c_str(), nullptr, 10);
  // The processors are read afresh here, so the index is checked again although the key was valid
  // when opened.
  if (index >= cpus.size()) return values;
  const ProcessorDescription& cpu = cpus[index];
  // The terminator is part of the data, as it is in stored text, so readers get a terminated
  // string from either source.
  auto text = [](const std::string& s) { return StoredValue{RegistryValueType::kString, s + std::string(1, '\0')}; };
  values.emplace_back("Identifier", text(cpu.identifier));
  if (cpu.hasVendor) values.emplace_back("VendorIdentifier", text(cpu.vendor));
  if (cpu.hasName) values.emplace_back("ProcessorNameString", text(cpu.name));
  if (cpu.hasMhz) {
    StoredValue mhz{RegistryValueType::kDword, std::string(4, '\0')};
    // Four raw bytes in the machine's own byte order, the form in which a caller reads a number.
    std::memcpy(&mhz.data[0], &cpu.mhz, 4);
    values.emplace_back("~MHz", mhz);
  }
  return values;
}

std::vector<std::pair<std::string, StoredValue>> PerflibValues(const std::string& path) {
  std::vector<std::pair<std::string, StoredValue>> values;
  // Only the 009 key carries a value; Perflib itself opens but is empty.
  if (IEquals(path, kPerflibEnglishKey)) {
    values.emplace_back("Counters", StoredValue{RegistryValueType::kMultiString, PerformanceCounterNames()});
  }
  return values;
}

// ---------------------------------------------------------------- the store

// Without a home, a directory of the user's own under the temporary
// directory: a shared name such as /tmp/quorlen could be made beforehand by
// another user, as a directory of theirs or a link into one.
std::string PrivateTemporaryDirectory() {
  const char* tmp = getenv("TMPDIR");
  // A relative TMPDIR is ignored, because the store's place would then depend on the working
  // directory. "/var/tmp/" and user id 1000 give "/var/tmp/quorlen-1000".
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quorlen-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

// Tries the explicit file name first, then the state directory, then the home directory, and last
// the private temporary one. A variable set to an empty string counts as unset. Store::Db calls
// this on each access, so a changed environment takes effect at once.
std::string DefaultStorePath() {
  if (const char* p = getenv("QUORLEN_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char* s = getenv("XDG_STATE_HOME"); s && *s) {
    base = s;
  } else if (const char* h = getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/state";
  } else {
    return PrivateTemporaryDirectory() + "/registry.db";
  }
  return base + "/quorlen/registry.db";
}

void MakeParentDirectories(const std::string& file) {
  // Starts at 1 to skip the leading slash: "/a/b/c.db" makes "/a" and then "/a/b". Results of
  // mkdir are ignored because existing directories fail too; a real problem shows up when the
  // store is checked or opened.
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    mkdir(file.substr(0, slash).c_str(), 0700);
  }
}

// Why the store at `path` must not be used, or empty. The private temporary
// directory must be the user's own real directory that no one else can
// write; the file itself must not be a link nor belong to someone else.
// Checked on the names themselves (lstat), never through a link.
std::string StoreRefusal(const std::string& path) {
  const uid_t me = geteuid();
  const std::string privateDir = PrivateTemporaryDirectory();
  // The slash belongs to the comparison, so that the directory of user 1000 does not match that of
  // user 10001. A path from the environment that points in here gets the same checks.
  if (path.compare(0, privateDir.size() + 1, privateDir + "/") == 0) {
    struct stat dir {};
    if (lstat(privateDir.c_str(), &dir) != 0) return "its directory '" + privateDir + "' cannot be made";
    if (S_ISLNK(dir.st_mode)) return "its directory '" + privateDir + "' is a symbolic link";
    if (!S_ISDIR(dir.st_mode)) return "'" + privateDir + "' is not a directory";
    if (dir.st_uid != me) return "its directory '" + privateDir + "' belongs to another user";
    // Any permission bit for group or others refuses the directory: 0750 & 0077 leaves 0050.
    if ((dir.st_mode & 0077) != 0) return "its directory '" + privateDir + "' is open to other users";
  }
  struct stat file {};
  // A missing file is acceptable, since opening the store creates it.
  if (lstat(path.c_str(), &file) != 0) return errno == ENOENT ? std::string() : "it cannot be examined";
  if (S_ISLNK(file.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(file.st_mode)) return "it is not a plain file";
  if (file.st_uid != me) return "it belongs to another user";
  return std::string();
}

// Owns one prepared statement and finalizes it on destruction. The binders return the object for
// chaining and do not report errors, so callers test ok() before Step(). When preparing fails,
// stmt_ stays null, which sqlite3_finalize accepts. Parameters count from 1, columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  Statement& Int(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Text(int i, const std::string& v) {
    // The explicit length keeps zero characters inside the text, which multi-string data contains.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as JoinPath's result may
    // be gone before Step() runs.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(int i, const std::string& v) {
    // An empty string still has a non-null data pointer and is bound as a blob of length zero; a
    // null pointer would store NULL, which the data column rejects.
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(stmt_); }
  std::string ColumnBytes(int i) {
    // Fetched before the byte count, so that the count refers to the form just returned. A blob of
    // length zero comes back as null and becomes an empty string.
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  int64_t ColumnInt(int i) { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// NOCASE makes keys and values match without regard to ASCII case while keeping the spelling as
// written. parent and name can be derived from path, but are stored so that the index finds direct
// children. No constraint ties reg_value to reg_key: SetValue and DeleteRegistryTree keep the two
// in step. IF NOT EXISTS allows running this at every open.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS reg_key("
    " root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, parent TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY(root, path));"
    "CREATE INDEX IF NOT EXISTS reg_key_parent ON reg_key(root, parent, name);"
    "CREATE TABLE IF NOT EXISTS reg_value("
    " root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(root, path, name));";

// One connection per process, reopened when QUORLEN_REGISTRY names another
// file or after a fork (a connection must not cross into a child). A store
// that could not be opened (refused, or locked past the busy time-out) is
// remembered, so that the run waits for it once and goes on without it.
class Store {
 public:
  ~Store() { Drop(true); }

  std::mutex& Lock() { return lock_; }

  // Null when the file cannot be opened; the caller holds Lock().
  sqlite3* Db() {
    std::string path = DefaultStorePath();
    // In a forked child the process id differs, so the inherited connection is forgotten without
    // being closed. When only the path changed, it is closed properly.
    if (db_ && (path != path_ || pid_ != getpid())) Drop(pid_ == getpid());
    if (db_) return db_;
    // Compared by path, so naming another file in the environment gets a fresh attempt.
    if (path == failedPath_) return nullptr;
    // Has to come before the check, which refuses a private directory that does not exist.
    MakeParentDirectories(path);
    const std::string refusal = StoreRefusal(path);
    if (!refusal.empty()) {
      Refuse(path, "The settings store '" + path + "' is not used: " + refusal);
      return nullptr;
    }
    sqlite3* db = nullptr;
    // NOMUTEX leaves the connection without locking of its own, so it may be used only under
    // Lock(). NOFOLLOW makes SQLite reject a symbolic link that appears after StoreRefusal looked.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      // SQLite usually hands back a connection even when opening fails, and it has to be closed to
      // free it.
      sqlite3_close(db);
      failedPath_ = path;
      return nullptr;
    }
    // Set before the first statements, since those can already meet a lock held by another
    // process.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL lets readers and a writer of another process proceed together; in
    // WAL mode NORMAL synchronisation cannot corrupt the file.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      failedPath_ = path;
      return nullptr;
    }
    db_ = db;
    path_ = path;
    // Remembered to recognise a fork on the next access.
    pid_ = getpid();
    // Closed when the process ends, so that its write-ahead log is copied
    // into the file and removed: a log left behind grows with every run
    // that writes (up to its checkpoint size, some 4 MB), and each later
    // open reads all of it again.
    static const bool closeAtExit = std::atexit(&Store::CloseAtExit) == 0;
    (void)closeAtExit;
    return db_;
  }

  // A registry access after this (a static's destructor) opens the store
  // again, as any first access does.
  static void CloseAtExit();

  // A store that stayed locked past the busy time-out: the rest of the run
  // goes without it rather than waiting again at every access.
  void GiveUp() {
    // Marking the path as failed makes Db() return null for it from now on. The connection is
    // closed here, so pointers obtained from Db() earlier must not be used afterwards.
    failedPath_ = path_;
    Drop(pid_ == getpid());
  }

  const std::string& Path() const { return path_; }
  std::string Refusal() const { return refusal_; }

 private:
  // Another process writes the store only briefly (its event source, a few
  // values): a lock held longer than this is not let go soon.
  static constexpr int kBusyTimeoutMs = 5000;

  // Records the reason besides the failed path. Other open failures set only failedPath_, so
  // Refusal() does not describe them.
  void Refuse(const std::string& path, std::string why) {
    failedPath_ = path;
    refusal_ = std::move(why);
  }

  // With close false the pointer is only forgotten, as needed for a connection that belongs to the
  // parent process.
  void Drop(bool close) {
    if (db_ && close) sqlite3_close(db_);
    db_ = nullptr;
  }

  // Guards the fields below. The methods do not take it themselves, apart from CloseAtExit, so a
  // caller must hold it across Db() and the use of the connection.
  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::string path_;
  pid_t pid_ = 0;
  // The path that failed last; Db() does not try it again while it is still the wanted one.
  std::string failedPath_;
  std::string refusal_;
};

Store& TheStore() {
  static Store* store = new Store;  // outlives every static that reads the registry at exit
  return *store;
}

void Store::CloseAtExit() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.Lock());
  // Does nothing when no connection is open. A forked child that never opened its own leaves the
  // parent's alone.
  store.Drop(store.pid_ == getpid());
}

// Runs `body` inside one write transaction; SQLITE_BUSY past the timeout fails it.
template <typename Body>
RegistryStatus WriteTransaction(sqlite3* db, Body body) {
  // IMMEDIATE takes the write lock at the start, so waiting for another process happens here and
  // not halfway through the body.
  const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (begun == SQLITE_BUSY) TheStore().GiveUp();  // the caller holds the store's lock
  // After GiveUp the connection is closed and db dangles, so this return must come before any
  // further use of it.
  if (begun != SQLITE_OK) return kRegistryCannotWrite;
  RegistryStatus status = body();
  if (status == kRegistryOk && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return kRegistryOk;
  }
  // Reached when the body or the commit failed. Without the rollback the transaction could stay
  // open and the next BEGIN on this connection would fail.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  // An OK status at this point means the body succeeded but COMMIT did not.
  return status == kRegistryOk ? kRegistryCannotWrite : status;
}

bool StoredKeyExists(sqlite3* db, RootId root, const std::string& path) {
  // Roots have no row of their own, yet they count as existing.
  if (path.empty()) return true;
  Statement s(db, "SELECT 1 FROM reg_key WHERE root=?1 AND path=?2");
  s.Int(1, static_cast<int>(root)).Text(2, path);
  return s.ok() && s.Step() == SQLITE_ROW;
}

// Inserts a row for each level from the top: "A\B\C" adds "A", "A\B" and "A\B\C", so that every
// key is listed under its parent. Levels already present are ignored and keep their first
// spelling. An empty path inserts nothing. Runs inside the caller's transaction, so a failure
// leaves no partial chain.
RegistryStatus InsertKeyChain(sqlite3* db, RootId root, const std::string& path) {
  std::vector<std::string> parts = SplitPath(path);
  for (size_t n = 1; n <= parts.size(); ++n) {
    Statement s(db, "INSERT OR IGNORE INTO reg_key(root, path, parent, name) VALUES(?1, ?2, ?3, ?4)");
    s.Int(1, static_cast<int>(root)).Text(2, JoinPath(parts, n)).Text(3, JoinPath(parts, n - 1)).Text(4, parts[n - 1]);
    if (!s.ok() || s.Step() != SQLITE_DONE) return kRegistryCannotWrite;
  }
  return kRegistryOk;
}

std::vector<std::string> StoredSubkeys(sqlite3* db, RootId root, const std::string& path) {
  std::vector<std::string> names;
  // The fixed order is what gives the enumeration indexes their meaning from one call to the next.
  Statement s(db, "SELECT name FROM reg_key WHERE root=?1 AND parent=?2 ORDER BY name");
  s.Int(1, static_cast<int>(root)).Text(2, path);
  while (s.ok() && s.Step() == SQLITE_ROW) names.push_back(s.ColumnBytes(0));
  return names;
}

// With a name given, the primary key allows one row at most, matched without regard to ASCII case;
// with null, the key's values come sorted by name.
std::vector<std::pair<std::string, StoredValue>> StoredValues(sqlite3* db, RootId root, const std::string& path,
                                                              const std::string* only) {
  std::vector<std::pair<std::string, StoredValue>> values;
  Statement s(db, only ? "SELECT name, type, data FROM reg_value WHERE root=?1 AND path=?2 AND name=?3"
                       : "SELECT name, type, data FROM reg_value WHERE root=?1 AND path=?2 ORDER BY name");
  s.Int(1, static_cast<int>(root)).Text(2, path);
  if (only) s.Text(3, *only);
  while (s.ok() && s.Step() == SQLITE_ROW) {
    values.emplace_back(s.ColumnBytes(0), StoredValue{static_cast<uint32_t>(s.ColumnInt(1)), s.ColumnBytes(2)});
  }
  return values;
}

// ---------------------------------------------------------------- key operations

bool ValidHandle(RegistryHandle key) { return key != nullptr; }

// Common path of the four open and create calls. The new handle is set only on success; once the
// arguments are accepted, the result is null in the other cases. Creating a stored key that exists
// already succeeds and just opens it.
RegistryStatus OpenOrCreate(RegistryHandle key, const std::string& sub, uint32_t access, bool create,
                            RegistryHandle* result) {
  if (!ValidHandle(key) || !result) return kRegistryInvalidParameter;
  *result = nullptr;
  // The performance root has no subkeys, so there is nothing to open below it.
  if (key->source == KeySource::Performance) return create ? kRegistryAccessDenied : kRegistryNotFound;
  std::string path = Combine(key->path, sub);
  // Bits that the read and write masks share are removed first; otherwise a plain read request
  // would count as writing.
  bool writable = (access & kRegistryWrite & ~kRegistryRead) != 0;
  KeySource source = SourceOf(key->root, path);
  if (source == KeySource::Hardware) {
    // A hardware key cannot be made, but a create call on an existing one succeeds when it asks
    // for reading only.
    if (!HardwareSubkeys(path)) return create ? kRegistryAccessDenied : kRegistryNotFound;
    if (writable) return kRegistryAccessDenied;
  } else if (source == KeySource::Perflib) {
    if (writable) return kRegistryAccessDenied;
  } else {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.Lock());
    sqlite3* db = store.Db();
    if (!db) return kRegistryCannotOpen;
    if (create) {
      RegistryStatus status = WriteTransaction(db, [&] { return InsertKeyChain(db, key->root, path); });
      if (status != kRegistryOk) return status;
    } else if (!StoredKeyExists(db, key->root, path)) {
      return kRegistryNotFound;
    }
  }
  *result = new RegistryOpenKey{key->root, path, false, writable, source};
  return kRegistryOk;
}

// Returns the child names as a copy and reports through status, so an empty list with an OK status
// means a key without children. The live sources return before the lock is taken.
std::vector<std::string> Subkeys(RegistryHandle key, RegistryStatus* status) {
  *status = kRegistryOk;
  switch (key->source) {
    case KeySource::Hardware: {
      auto names = HardwareSubkeys(key->path);
      if (!names) *status = kRegistryNotFound;
      return names ? *names : std::vector<std::string>{};
    }
    case KeySource::Perflib:
      return IEquals(key->path, kPerflibKey) ? std::vector<std::string>{"009"} : std::vector<std::string>{};
    case KeySource::Performance: return {};
    case KeySource::Stored: break;
  }
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) {
    *status = kRegistryCannotOpen;
    return {};
  }
  if (!StoredKeyExists(db, key->root, key->path)) {
    *status = kRegistryNotFound;  // deleted by another handle or process meanwhile
    return {};
  }
  return StoredSubkeys(db, key->root, key->path);
}

// Gives the values of a key, or just the one named by only. Finding nothing is not an error here:
// status stays OK and the caller decides what an empty list means.
std::vector<std::pair<std::string, StoredValue>> Values(RegistryHandle key, const std::string* only,
                                                        RegistryStatus* status) {
  *status = kRegistryOk;
  switch (key->source) {
    case KeySource::Hardware:
    case KeySource::Perflib: {
      auto all = key->source == KeySource::Hardware ? HardwareValues(key->path) : PerflibValues(key->path);
      if (only) {
        // The live views build their full list and filter it afterwards, ignoring case as the
        // store's columns do.
        all.erase(
            std::remove_if(all.begin(), all.end(), [&](const auto& v) { return !IEquals(v.first, only->c_str()); }),
            all.end());
      }
      return all;
    }
    case KeySource::Performance:
      if (only) return {{*only, StoredValue{RegistryValueType::kBinary, std::string()}}};  // built by the caller
      return {};
    case KeySource::Stored: break;
  }
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) {
    *status = kRegistryCannotOpen;
    return {};
  }
  return StoredValues(db, key->root, key->path, only);
}

// Converts stored text data to what the caller reads: the ANSI code page or UTF-16.
std::string ExternalForm(const StoredValue& v, bool wide) {
  // Only text is converted, so its size can differ from what is stored: "ab" with its terminator
  // is 3 bytes in the store and 6 in UTF-16.
  if (!IsStringType(v.type)) return v.data;
  std::u16string w = Utf8ToUtf16(v.data);
  if (wide) return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
  return Utf16ToAnsi(w);
}

// Serves several uses: with data null it reports only type and size, and with too small a buffer
// it returns kRegistryMoreData and the size needed, leaving data untouched. Sizes are in bytes,
// for wide text too.
RegistryStatus QueryValue(RegistryHandle key, const std::string& name, bool wide, uint32_t* type, uint8_t* data,
                          uint32_t* size) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  if (data && !size) return kRegistryInvalidParameter;
  std::string bytes;
  uint32_t valueType = RegistryValueType::kBinary;
  if (key->source == KeySource::Performance) {
    // Here the value name is the query, such as "230" or "Global". The block is built anew on each
    // call and may have grown since its size was asked, so callers should be ready to repeat with
    // a larger buffer.
    std::vector<uint8_t> block = BuildPerformanceData(name);
    bytes.assign(block.begin(), block.end());
  } else {
    RegistryStatus status;
    auto values = Values(key, &name, &status);
    if (status != kRegistryOk) return status;
    if (values.empty()) return kRegistryNotFound;
    valueType = values[0].second.type;
    bytes = ExternalForm(values[0].second, wide);
  }
  if (type) *type = valueType;
  if (!size) return kRegistryOk;
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return kRegistryMoreData;
  }
  if (data) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return kRegistryOk;
}

// Expects text already converted to UTF-8 with its terminators. Only stored keys whose handle was
// opened for writing are accepted.
RegistryStatus SetValue(RegistryHandle key, const std::string& name, uint32_t type, std::string stored) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  if (key->source != KeySource::Stored || !key->writable) return kRegistryAccessDenied;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) return kRegistryCannotOpen;
  return WriteTransaction(db, [&]() -> RegistryStatus {
    // Checked inside the transaction, so that no other process can delete the key between this
    // test and the insert and leave a value without a key.
    if (!StoredKeyExists(db, key->root, key->path)) return kRegistryNotFound;
    // Replacing drops the old row, so type and data change together and the name takes the
    // spelling of this call.
    Statement s(db, "INSERT OR REPLACE INTO reg_value(root, path, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.Int(1, static_cast<int>(key->root)).Text(2, key->path).Text(3, name).Int(4, type);
    if (IsStringType(type)) {
      s.Text(5, stored);
    } else {
      s.Blob(5, stored);
    }
    return s.ok() && s.Step() == SQLITE_DONE ? kRegistryOk : kRegistryCannotWrite;
  });
}

}  // namespace

// The handles returned are shared and need no closing. A number outside the enumeration gives
// null, which the other calls reject.
RegistryHandle RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot: return &classesRoot;
    case RegistryRoot::kCurrentUser: return &currentUser;
    case RegistryRoot::kLocalMachine: return &localMachine;
    case RegistryRoot::kPerformanceData: return &performanceData;
  }
  return nullptr;
}

RegistryStatus OpenRegistryKey(RegistryHandle key, const char* subKey, uint32_t access, RegistryHandle* result) {
  return OpenOrCreate(key, AnsiNameToUtf8(subKey), access, false, result);
}

RegistryStatus OpenRegistryKeyWide(RegistryHandle key, const char16_t* subKey, uint32_t access,
                                   RegistryHandle* result) {
  return OpenOrCreate(key, WideNameToUtf8(subKey), access, false, result);
}

RegistryStatus CreateRegistryKey(RegistryHandle key, const char* subKey, uint32_t access, RegistryHandle* result) {
  return OpenOrCreate(key, AnsiNameToUtf8(subKey), access, true, result);
}

RegistryStatus CreateRegistryKeyWide(RegistryHandle key, const char16_t* subKey, uint32_t access,
                                     RegistryHandle* result) {
  return OpenOrCreate(key, WideNameToUtf8(subKey), access, true, result);
}

RegistryStatus CloseRegistryKey(RegistryHandle key) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  // An opened handle is gone after this and must not be used again; closing a root handle has no
  // effect.
  if (!key->predefined) delete key;
  return kRegistryOk;
}

// Either count may be left out by passing null. The subkeys come first, and a failure there
// returns before the values are read.
RegistryStatus CountRegistryEntries(RegistryHandle key, uint32_t* subKeys, uint32_t* values) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  RegistryStatus status = kRegistryOk;
  if (subKeys) {
    *subKeys = static_cast<uint32_t>(Subkeys(key, &status).size());
    if (status != kRegistryOk) return status;
  }
  if (values) *values = static_cast<uint32_t>(Values(key, nullptr, &status).size());
  return status;
}

// Every call reads the names again and picks one by position, so keys added or removed during an
// enumeration shift the indexes. A caller that deletes while enumerating should ask for index 0
// repeatedly.
RegistryStatus EnumRegistrySubkey(RegistryHandle key, uint32_t index, char* name, uint32_t* nameSize) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  if (!name || !nameSize) return kRegistryInvalidParameter;
  RegistryStatus status;
  std::vector<std::string> names = Subkeys(key, &status);
  if (status != kRegistryOk) return status;
  if (index >= names.size()) return kRegistryNoMoreItems;
  std::string ansi = Utf16ToAnsi(Utf8ToUtf16(names[index]));
  // nameSize is the capacity with the terminator on entry and the length without it on success:
  // "009" needs 4 and reports 3. On failure it is left as it was.
  if (ansi.size() + 1 > *nameSize) return kRegistryMoreData;
  std::memcpy(name, ansi.c_str(), ansi.size() + 1);
  *nameSize = static_cast<uint32_t>(ansi.size());
  return kRegistryOk;
}

// Works like EnumRegistrySubkey, but over the values, and can report the type as well. The data
// has to be read separately by name. The performance root lists no values, although it answers
// queries.
RegistryStatus EnumRegistryValue(RegistryHandle key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  if (!name || !nameSize) return kRegistryInvalidParameter;
  RegistryStatus status;
  auto values = Values(key, nullptr, &status);
  if (status != kRegistryOk) return status;
  if (index >= values.size()) return kRegistryNoMoreItems;
  std::string ansi = Utf16ToAnsi(Utf8ToUtf16(values[index].first));
  if (ansi.size() + 1 > *nameSize) return kRegistryMoreData;
  std::memcpy(name, ansi.c_str(), ansi.size() + 1);
  *nameSize = static_cast<uint32_t>(ansi.size());
  if (type) *type = values[index].second.type;
  return kRegistryOk;
}

RegistryStatus QueryRegistryValue(RegistryHandle key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return QueryValue(key, AnsiNameToUtf8(name), false, type, data, size);
}

RegistryStatus QueryRegistryValueWide(RegistryHandle key, const char16_t* name, uint32_t* type, uint8_t* data,
                                      uint32_t* size) {
  return QueryValue(key, WideNameToUtf8(name), true, type, data, size);
}

RegistryStatus SetRegistryValue(RegistryHandle key, const char* name, uint32_t type, const uint8_t* data,
                                uint32_t size) {
  if (!data && size) return kRegistryInvalidParameter;
  // The empty literal replaces a null pointer, which is accepted only together with size 0.
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
  // The whole buffer is converted, terminators included, because the store keeps them;
  // ExternalForm reverses this when reading.
  if (IsStringType(type)) bytes = Utf16ToUtf8(AnsiToUtf16(bytes));
  return SetValue(key, AnsiNameToUtf8(name), type, std::move(bytes));
}

RegistryStatus SetRegistryValueWide(RegistryHandle key, const char16_t* name, uint32_t type, const uint8_t* data,
                                    uint32_t size) {
  if (!data && size) return kRegistryInvalidParameter;
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
  if (IsStringType(type)) {
    // size is in bytes, so an odd last byte is dropped: 7 bytes give 3 units. Copying into a
    // separate string also avoids relying on the alignment of the caller's data.
    std::u16string w(size / sizeof(char16_t), u'\0');
    if (!w.empty()) std::memcpy(&w[0], bytes.data(), w.size() * sizeof(char16_t));
    bytes = Utf16ToUtf8(w);
  }
  return SetValue(key, WideNameToUtf8(name), type, std::move(bytes));
}

RegistryStatus DeleteRegistryValue(RegistryHandle key, const char* name) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  if (key->source != KeySource::Stored || !key->writable) return kRegistryAccessDenied;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) return kRegistryCannotOpen;
  return WriteTransaction(db, [&]() -> RegistryStatus {
    Statement s(db, "DELETE FROM reg_value WHERE root=?1 AND path=?2 AND name=?3");
    s.Int(1, static_cast<int>(key->root)).Text(2, key->path).Text(3, AnsiNameToUtf8(name));
    if (!s.ok() || s.Step() != SQLITE_DONE) return kRegistryCannotWrite;
    // A DELETE that matches nothing still succeeds, so the number of changed rows tells whether
    // the value existed. The resulting rollback then has nothing to undo.
    return sqlite3_changes(db) ? kRegistryOk : kRegistryNotFound;
  });
}

// Removes a key with its values and everything below it. A null or empty subKey means the key of
// the handle itself, and on a root that clears all stored rows of this root.
RegistryStatus DeleteRegistryTree(RegistryHandle key, const char* subKey) {
  if (!ValidHandle(key)) return kRegistryInvalidHandle;
  std::string path = Combine(key->path, AnsiNameToUtf8(subKey));
  // Both ends are checked: a stored handle can still lead into a live view, for instance from the
  // local machine root to HARDWARE.
  if (key->source != KeySource::Stored || SourceOf(key->root, path) != KeySource::Stored) return kRegistryAccessDenied;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) return kRegistryCannotOpen;
  return WriteTransaction(db, [&]() -> RegistryStatus {
    if (!StoredKeyExists(db, key->root, path)) return kRegistryNotFound;
    // A path and everything below it: the path itself, or a prefix ending in a backslash.
    std::string below = path.empty() ? std::string() : path + "\\";
    // For "A\B" the prefix "A\B\" matches "A\B\C" but not "A\BC". Comparing with substr instead of
    // LIKE keeps '%' and '_' in key names from acting as wildcards. An empty prefix has length 0
    // and matches every path of the root.
    const char* sql[] = {
        "DELETE FROM reg_value WHERE root=?1 AND (path=?2 OR substr(path, 1, length(?3))=?3 COLLATE NOCASE)",
        "DELETE FROM reg_key WHERE root=?1 AND (path=?2 OR substr(path, 1, length(?3))=?3 COLLATE NOCASE)"};
    // Both statements share one transaction, so values cannot outlast their keys if the second one
    // fails.
    for (const char* q : sql) {
      Statement s(db, q);
      s.Int(1, static_cast<int>(key->root)).Text(2, path).Text(3, below);
      if (!s.ok() || s.Step() != SQLITE_DONE) return kRegistryCannotWrite;
    }
    return kRegistryOk;
  });
}

// Worked out from the environment at the time of the call; the file need not exist or have been
// opened.
std::string RegistryStorePath() { return DefaultStorePath(); }

// Does not open the store itself, so the text is empty until some earlier access has been refused.
std::string RegistryStoreRefusal() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  return store.Refusal();
}

}  // namespace os
