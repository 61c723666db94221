/*
 * Answers Windows-style registry calls from a SQLite file, with hardware, counter-name and
 * performance keys computed on request instead of stored. The exported functions convert names to
 * UTF-8 and pass them to shared helpers; opening a key normalises its path and fixes its source in
 * the handle, and later calls branch on that source. Stored keys go through one process-wide
 * connection, used only while its mutex is held. Changes run in a write transaction that rolls
 * back on failure. A handle holds a path, not a row, so its key can vanish while it is open.
 */
#include "port/registry_store.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/text_conversion.h"
#include "port/cpu_info.h"
#include "port/performance_data.h"

// The numbers are written to the root column of the store, so renumbering them would cut existing
// files off from their keys. PerformanceData is never written there.
enum class RootId : int { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2, PerformanceData = 3 };

// Which source answers for a key: the store, or one of the live views.
enum class KeySource { Stored, Hardware, Perflib, Performance };

// OpenOrCreate allocates opened handles and RegCloseKey frees them; predefined ones are static
// objects and must not be deleted.
struct RegistryHandle {
  RootId root;
  std::string path;  // normalised, UTF-8, no leading or trailing backslash
  bool predefined;
  bool writable;
  KeySource source;
};

namespace {

RegistryHandle classesRoot{RootId::ClassesRoot, "", true, true, KeySource::Stored};
RegistryHandle currentUser{RootId::CurrentUser, "", true, true, KeySource::Stored};
RegistryHandle localMachine{RootId::LocalMachine, "", true, true, KeySource::Stored};
RegistryHandle performanceData{RootId::PerformanceData, "", true, false, KeySource::Performance};

// ---------------------------------------------------------------- names

bool IEquals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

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

std::string JoinPath(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// Splitting both sides and joining them again normalises the result; an empty sub gives the base
// key's own path.
std::string Combine(const std::string& base, const std::string& sub) {
  std::vector<std::string> parts = SplitPath(base);
  for (std::string& p : SplitPath(sub)) parts.push_back(std::move(p));
  return JoinPath(parts, parts.size());
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Narrow names arrive in the ANSI code page; the store keeps UTF-8.
std::string AnsiNameToUtf8(const char* name) { return name ? WideToUtf8(AnsiToWide(std::string(name))) : ""; }
std::string WideNameToUtf8(const char16_t* name) { return name ? WideToUtf8(std::u16string(name)) : ""; }

bool IsStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// ---------------------------------------------------------------- live views

const char kHardwarePrefix[] = "HARDWARE";
const char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor";
const char kPerflibKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
const char kPerflibEnglishKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009";

struct StoredValue {
  uint32_t type = REG_NONE;
  std::string data;  // text types: UTF-8 with the terminators as written
};

// Only the local machine root has stored and live keys side by side. Everything from HARDWARE down
// is live, judged by the first segment, while Perflib matches two exact paths; a key beside or
// below those is looked up in the store.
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
  // Each of the first three chain entries has one child, at the same index in kChildren. The
  // processor key is handled apart because its children depend on the processor count.
  static const char* const kChain[] = {"HARDWARE", "HARDWARE\\DESCRIPTION", "HARDWARE\\DESCRIPTION\\System",
                                       kProcessorKey};
  static const char* const kChildren[] = {"DESCRIPTION", "System", "CentralProcessor"};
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
    // A processor key exists only under its plain number: with 8 processors, 7 matches, but 8, 07
    // and 7a do not. The digit and length tests come first because std::stoul throws on text that
    // is not a number or is too large.
    if (!leaf.empty() && leaf.find_first_not_of("0123456789") == std::string::npos &&
        leaf.size() < 6 && std::stoul(leaf) < processors && std::to_string(std::stoul(leaf)) == leaf) {
      // An empty list means the key exists without subkeys; nullopt means there is no such key.
      return std::vector<std::string>{};
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, StoredValue>> HardwareValues(const std::string& path) {
  std::vector<std::pair<std::string, StoredValue>> values;
  if (!IEquals(Parent(path), kProcessorKey)) return values;
  std::vector<ProcessorDescription> cpus = ReadProcessorDescriptions();
  // The leaf was checked to be a number when the handle was opened. The range test covers a
  // processor list that has become shorter since.
  unsigned long index = std::strtoul(Leaf(path).c_str(), nullptr, 10);
  if (index >= cpus.size()) return values;
  const ProcessorDescription& cpu = cpus[index];
  auto text = [](const std::string& s) { return StoredValue{REG_SZ, s + std::string(1, '\0')}; };
  values.emplace_back("Identifier", text(cpu.identifier));
  // A missing field leaves its value out, so a query for it reports not found instead of an empty
  // string.
  if (cpu.hasVendor) values.emplace_back("VendorIdentifier", text(cpu.vendor));
  if (cpu.hasName) values.emplace_back("ProcessorNameString", text(cpu.name));
  if (cpu.hasMhz) {
    StoredValue mhz{REG_DWORD, std::string(4, '\0')};
    std::memcpy(&mhz.data[0], &cpu.mhz, 4);
    values.emplace_back("~MHz", mhz);
  }
  return values;
}

std::vector<std::pair<std::string, StoredValue>> PerflibValues(const std::string& path) {
  std::vector<std::pair<std::string, StoredValue>> values;
  if (IEquals(path, kPerflibEnglishKey)) values.emplace_back("Counters", StoredValue{REG_MULTI_SZ, PerformanceCounterNames()});
  return values;
}

// ---------------------------------------------------------------- the store

std::string DefaultStorePath() {
  // An empty variable counts as unset, here and below. With only HOME=/home/u set, the result is
  // /home/u/.local/state/quorlen/registry.db.
  if (const char* p = getenv("QUORLEN_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char* s = getenv("XDG_STATE_HOME"); s && *s) {
    base = s;
  } else if (const char* h = getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/state";
  } else {
    base = "/tmp";
  }
  return base + "/quorlen/registry.db";
}

// Works from the top down, since mkdir makes one level at a time: /a/b/c.db makes /a, then /a/b.
// Results are ignored because the directories usually exist; a real failure shows when SQLite
// opens the file.
void MakeParentDirectories(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    mkdir(file.substr(0, slash).c_str(), 0700);
  }
}

// Owns one prepared statement for a scope. Binding calls report no errors, so callers test ok()
// before Step(). The destructor also ends a SELECT stopped at its first row, which would otherwise
// keep its read transaction open.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since callers pass temporaries that are gone
    // before Step(). The explicit length keeps zero characters inside registry text.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(int i, const std::string& v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(stmt_); }
  // Serves text columns too, embedded zeros included. SQLite returns a null pointer for a
  // zero-length blob, hence the test.
  std::string ColumnBytes(int i) {
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  int64_t ColumnInt(int i) { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// NOCASE makes comparisons, primary keys and ordering ignore ASCII letter case, so Foo and FOO are
// one key. The parent column repeats what the path implies, so that StoredSubkeys can find direct
// children through the index.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS reg_key("
    " root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, parent TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY(root, path));"
    "CREATE INDEX IF NOT EXISTS reg_key_parent ON reg_key(root, parent, name);"
    "CREATE TABLE IF NOT EXISTS reg_value("
    " root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(root, path, name));";

// One connection per process, reopened when QUORLEN_REGISTRY names another
// file or after a fork (a connection must not cross into a child).
class Store {
 public:
  ~Store() { Drop(true); }

  std::mutex& Lock() { return lock_; }

  // Null when the file cannot be opened; the caller holds Lock().
  sqlite3* Db() {
    std::string path = DefaultStorePath();
    // After a fork the inherited connection is abandoned, not closed, because SQLite forbids any
    // use of it in the child. Within the same process the old file is closed properly.
    if (db_ && (path != path_ || pid_ != getpid())) Drop(pid_ == getpid());
    if (db_) return db_;
    MakeParentDirectories(path);
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so each use must be under Lock().
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    sqlite3_busy_timeout(db, 30000);
    // WAL lets readers and a writer of another process proceed together; in
    // WAL mode NORMAL synchronisation cannot corrupt the file.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    // Set only once everything has succeeded, so after a failure the next call tries again from
    // the start.
    db_ = db;
    path_ = path;
    pid_ = getpid();
    return db_;
  }

  const std::string& Path() const { return path_; }

 private:
  void Drop(bool close) {
    if (db_ && close) sqlite3_close(db_);
    db_ = nullptr;
  }

  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::string path_;
  pid_t pid_ = 0;
};

Store& TheStore() {
  static Store* store = new Store;  // outlives every static that reads the registry at exit
  return *store;
}

// Runs `body` inside one write transaction; SQLITE_BUSY past the timeout fails it.
template <typename Body>
LSTATUS WriteTransaction(sqlite3* db, Body body) {
  // IMMEDIATE takes the write lock at once, so what the body reads, such as whether a key exists,
  // still holds when it writes. Any status other than ERROR_SUCCESS from the body undoes all its
  // changes.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_CANTWRITE;
  LSTATUS status = body();
  if (status == ERROR_SUCCESS && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return ERROR_SUCCESS;
  }
  // Also reached when COMMIT fails: a transaction left open on the shared connection would make
  // the next BEGIN fail.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return status == ERROR_SUCCESS ? ERROR_CANTWRITE : status;
}

bool StoredKeyExists(sqlite3* db, RootId root, const std::string& path) {
  if (path.empty()) return true;
  Statement s(db, "SELECT 1 FROM reg_key WHERE root=?1 AND path=?2");
  s.Int(1, static_cast<int>(root)).Text(2, path);
  return s.ok() && s.Step() == SQLITE_ROW;
}

LSTATUS InsertKeyChain(sqlite3* db, RootId root, const std::string& path) {
  std::vector<std::string> parts = SplitPath(path);
  // A\B\C gives the rows A, A\B and A\B\C, with the parents empty, A and A\B. OR IGNORE keeps an
  // existing row, and with it the letter case it was first created in.
  for (size_t n = 1; n <= parts.size(); ++n) {
    Statement s(db, "INSERT OR IGNORE INTO reg_key(root, path, parent, name) VALUES(?1, ?2, ?3, ?4)");
    s.Int(1, static_cast<int>(root)).Text(2, JoinPath(parts, n)).Text(3, JoinPath(parts, n - 1)).Text(4, parts[n - 1]);
    if (!s.ok() || s.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

std::vector<std::string> StoredSubkeys(sqlite3* db, RootId root, const std::string& path) {
  std::vector<std::string> names;
  Statement s(db, "SELECT name FROM reg_key WHERE root=?1 AND parent=?2 ORDER BY name");
  s.Int(1, static_cast<int>(root)).Text(2, path);
  while (s.ok() && s.Step() == SQLITE_ROW) names.push_back(s.ColumnBytes(0));
  return names;
}

// With only given, at most one row comes back, since root, path and name form the primary key.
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

bool ValidHandle(HKEY key) { return key != nullptr; }

// Finds the full path and its source, then checks existence there. The handle is allocated last,
// so a failed check leaves nothing to free. Creating a hardware key that exists just opens it;
// creating one that does not is denied.
LSTATUS OpenOrCreate(HKEY key, const std::string& sub, uint32_t access, bool create, HKEY* result) {
  if (!ValidHandle(key) || !result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key->source == KeySource::Performance) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  std::string path = Combine(key->path, sub);
  // Taking away the read bits leaves the rights particular to writing: 0x20006 without 0x20019 is
  // 0x6. The shared bit 0x20000 would otherwise make a read-only open count as writable.
  bool writable = (access & KEY_WRITE & ~KEY_READ) != 0;
  KeySource source = SourceOf(key->root, path);
  if (source == KeySource::Hardware) {
    if (!HardwareSubkeys(path)) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (writable) return ERROR_ACCESS_DENIED;
  } else if (source == KeySource::Perflib) {
    if (writable) return ERROR_ACCESS_DENIED;
  } else {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.Lock());
    sqlite3* db = store.Db();
    if (!db) return ERROR_CANTOPEN;
    if (create) {
      LSTATUS status = WriteTransaction(db, [&] { return InsertKeyChain(db, key->root, path); });
      if (status != ERROR_SUCCESS) return status;
    } else if (!StoredKeyExists(db, key->root, path)) {
      return ERROR_FILE_NOT_FOUND;
    }
  }
  *result = new RegistryHandle{key->root, path, false, writable, source};
  return ERROR_SUCCESS;
}

std::vector<std::string> Subkeys(HKEY key, LSTATUS* status) {
  *status = ERROR_SUCCESS;
  switch (key->source) {
    case KeySource::Hardware: {
      auto names = HardwareSubkeys(key->path);
      if (!names) *status = ERROR_FILE_NOT_FOUND;
      return names ? *names : std::vector<std::string>{};
    }
    case KeySource::Perflib:
      return IEquals(key->path, kPerflibKey) ? std::vector<std::string>{"009"} : std::vector<std::string>{};
    case KeySource::Performance:
      return {};
    case KeySource::Stored:
      break;
  }
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) {
    *status = ERROR_CANTOPEN;
    return {};
  }
  if (!StoredKeyExists(db, key->root, key->path)) {
    *status = ERROR_FILE_NOT_FOUND;  // deleted by another handle or process meanwhile
    return {};
  }
  return StoredSubkeys(db, key->root, key->path);
}

// A name that matches nothing gives success and an empty list, which QueryValue turns into not
// found.
std::vector<std::pair<std::string, StoredValue>> Values(HKEY key, const std::string* only, LSTATUS* status) {
  *status = ERROR_SUCCESS;
  switch (key->source) {
    case KeySource::Hardware:
    case KeySource::Perflib: {
      auto all = key->source == KeySource::Hardware ? HardwareValues(key->path) : PerflibValues(key->path);
      if (only) {
        all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& v) { return !IEquals(v.first, only->c_str()); }),
                  all.end());
      }
      return all;
    }
    case KeySource::Performance:
      if (only) return {{*only, StoredValue{REG_BINARY, std::string()}}};  // built by the caller
      return {};
    case KeySource::Stored:
      break;
  }
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) {
    *status = ERROR_CANTOPEN;
    return {};
  }
  return StoredValues(db, key->root, key->path, only);
}

// Converts stored text data to what the caller reads: the ANSI code page or UTF-16.
std::string ExternalForm(const StoredValue& v, bool wide) {
  if (!IsStringType(v.type)) return v.data;
  // Terminators are converted along with the text, so the size depends on the form: ab with its
  // terminator is 3 bytes narrow and 6 wide.
  std::u16string w = Utf8ToWide(v.data);
  if (wide) return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
  return WideToAnsi(w);
}

// Builds the whole value first, then decides how much to hand out. A null size reports the type
// alone, and a short buffer is left untouched. A caller that asks for the size and then reads must
// expect ERROR_MORE_DATA again, as the value can change between the calls.
LSTATUS QueryValue(HKEY key, const std::string& name, bool wide, uint32_t* type, uint8_t* data, uint32_t* size) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string bytes;
  uint32_t valueType = REG_BINARY;
  if (key->source == KeySource::Performance) {
    // The value name is the request itself. The block is built anew for each query, so a size from
    // one call may not fit the next.
    std::vector<uint8_t> block = BuildPerformanceData(name);
    bytes.assign(block.begin(), block.end());
  } else {
    LSTATUS status;
    auto values = Values(key, &name, &status);
    if (status != ERROR_SUCCESS) return status;
    if (values.empty()) return ERROR_FILE_NOT_FOUND;
    valueType = values[0].second.type;
    bytes = ExternalForm(values[0].second, wide);
  }
  if (type) *type = valueType;
  if (!size) return ERROR_SUCCESS;
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY key, const std::string& name, uint32_t type, std::string stored) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (key->source != KeySource::Stored || !key->writable) return ERROR_ACCESS_DENIED;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) return ERROR_CANTOPEN;
  return WriteTransaction(db, [&]() -> LSTATUS {
    // Another process may have deleted the key since the handle was opened; without this check the
    // value would be stored with no key row above it.
    if (!StoredKeyExists(db, key->root, key->path)) return ERROR_FILE_NOT_FOUND;
    // The primary key ignores letter case, so writing FOO over Foo replaces that row, spelling
    // included.
    Statement s(db, "INSERT OR REPLACE INTO reg_value(root, path, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.Int(1, static_cast<int>(key->root)).Text(2, key->path).Text(3, name).Int(4, type);
    if (IsStringType(type)) {
      s.Text(5, stored);
    } else {
      s.Blob(5, stored);
    }
    return s.ok() && s.Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &classesRoot;
HKEY const HKEY_CURRENT_USER = &currentUser;
HKEY const HKEY_LOCAL_MACHINE = &localMachine;
HKEY const HKEY_PERFORMANCE_DATA = &performanceData;

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, uint32_t access, HKEY* result) {
  return OpenOrCreate(key, AnsiNameToUtf8(subKey), access, false, result);
}

LSTATUS RegOpenKeyExW(HKEY key, const char16_t* subKey, uint32_t access, HKEY* result) {
  return OpenOrCreate(key, WideNameToUtf8(subKey), access, false, result);
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, uint32_t access, HKEY* result) {
  return OpenOrCreate(key, AnsiNameToUtf8(subKey), access, true, result);
}

LSTATUS RegCreateKeyExW(HKEY key, const char16_t* subKey, uint32_t access, HKEY* result) {
  return OpenOrCreate(key, WideNameToUtf8(subKey), access, true, result);
}

LSTATUS RegCloseKey(HKEY key) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (!key->predefined) delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyA(HKEY key, uint32_t* subKeys, uint32_t* values) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  LSTATUS status = ERROR_SUCCESS;
  if (subKeys) {
    *subKeys = static_cast<uint32_t>(Subkeys(key, &status).size());
    if (status != ERROR_SUCCESS) return status;
  }
  if (values) *values = static_cast<uint32_t>(Values(key, nullptr, &status).size());
  return status;
}

LSTATUS RegEnumKeyExA(HKEY key, uint32_t index, char* name, uint32_t* nameSize) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  // The list is read afresh for each index. Deleting a key during an enumeration moves the later
  // ones down, so a caller that deletes as it goes should keep asking for index 0.
  std::vector<std::string> names = Subkeys(key, &status);
  if (status != ERROR_SUCCESS) return status;
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  std::string ansi = WideToAnsi(Utf8ToWide(names[index]));
  // The room must include the terminator: a 3-letter name needs at least 4, and 3 comes back as
  // the length.
  if (ansi.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  std::memcpy(name, ansi.c_str(), ansi.size() + 1);
  *nameSize = static_cast<uint32_t>(ansi.size());
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  auto values = Values(key, nullptr, &status);
  if (status != ERROR_SUCCESS) return status;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  std::string ansi = WideToAnsi(Utf8ToWide(values[index].first));
  if (ansi.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  std::memcpy(name, ansi.c_str(), ansi.size() + 1);
  *nameSize = static_cast<uint32_t>(ansi.size());
  if (type) *type = values[index].second.type;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return QueryValue(key, AnsiNameToUtf8(name), false, type, data, size);
}

LSTATUS RegQueryValueExW(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return QueryValue(key, WideNameToUtf8(name), true, type, data, size);
}

LSTATUS RegSetValueExA(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
  // No terminator is added or removed: the text is stored with whatever the caller counted in
  // size.
  if (IsStringType(type)) bytes = WideToUtf8(AnsiToWide(bytes));
  return SetValue(key, AnsiNameToUtf8(name), type, std::move(bytes));
}

LSTATUS RegSetValueExW(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data, uint32_t size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
  if (IsStringType(type)) {
    // Only whole characters are kept, so an odd last byte is dropped: 5 bytes give 2 characters.
    // Copying avoids reading through a possibly misaligned char16_t pointer.
    std::u16string w(size / sizeof(char16_t), u'\0');
    if (!w.empty()) std::memcpy(&w[0], bytes.data(), w.size() * sizeof(char16_t));
    bytes = WideToUtf8(w);
  }
  return SetValue(key, WideNameToUtf8(name), type, std::move(bytes));
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (key->source != KeySource::Stored || !key->writable) return ERROR_ACCESS_DENIED;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) return ERROR_CANTOPEN;
  return WriteTransaction(db, [&]() -> LSTATUS {
    Statement s(db, "DELETE FROM reg_value WHERE root=?1 AND path=?2 AND name=?3");
    s.Int(1, static_cast<int>(key->root)).Text(2, key->path).Text(3, AnsiNameToUtf8(name));
    if (!s.ok() || s.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    // A DELETE that matches no row still succeeds in SQLite, so the change count tells whether the
    // value was there.
    return sqlite3_changes(db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS RegDeleteTreeA(HKEY key, const char* subKey) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  std::string path = Combine(key->path, AnsiNameToUtf8(subKey));
  // Both tests are needed: key may be stored while subKey leads into a live view, as HARDWARE does
  // below the local machine root.
  if (key->source != KeySource::Stored || SourceOf(key->root, path) != KeySource::Stored) return ERROR_ACCESS_DENIED;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.Lock());
  sqlite3* db = store.Db();
  if (!db) return ERROR_CANTOPEN;
  return WriteTransaction(db, [&]() -> LSTATUS {
    if (!StoredKeyExists(db, key->root, path)) return ERROR_FILE_NOT_FOUND;
    // A path and everything below it: the path itself, or a prefix ending in a backslash.
    std::string below = path.empty() ? std::string() : path + "\\";
    // For A\B the prefix is A\B\, which takes A\B\C but spares A\BC. For a root both strings are
    // empty and a substr of length 0 matches each row, so all its keys and values go. Unlike LIKE,
    // substr does not treat % and _ in names as wildcards.
    const char* sql[] = {
        "DELETE FROM reg_value WHERE root=?1 AND (path=?2 OR substr(path, 1, length(?3))=?3 COLLATE NOCASE)",
        "DELETE FROM reg_key WHERE root=?1 AND (path=?2 OR substr(path, 1, length(?3))=?3 COLLATE NOCASE)"};
    for (const char* q : sql) {
      Statement s(db, q);
      s.Int(1, static_cast<int>(key->root)).Text(2, path).Text(3, below);
      if (!s.ok() || s.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
  });
}

// Worked out from the environment at this moment without opening the store, so it names the file
// the next call would use.
std::string RegistryStorePath() { return DefaultStorePath(); }
