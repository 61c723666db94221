/*
 * Launches a Python TDS server script as a child process over a SQLite database and reads back
 * what its clients did from a file of JSON lines. The constructor turns options into command-line
 * arguments, spawns the child and polls a ready file until a port number appears there. The ready
 * file, the record, the logs and the certificate pair share one temporary directory that belongs
 * to the fixture. Events parses the record anew on each call, so its answer grows while a test
 * runs, and Stop ends and reaps the child. Problems become gtest failures, so a test checks ok()
 * before it connects.
 */
#include "tests/common/tds_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/common/temp_dir.h"
#include "tests/common/test_db.h"

extern char** environ;

namespace testdb {

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kScript[] = QUORLEN_SOURCE_DIR "/tests/common/tds_peer/tds_peer.py";

// A file that cannot be opened gives an empty string, not an error. The constructor's polling
// relies on this: a ready file that is missing and one that is still empty both mean "not yet".
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv[0] with stdout and stderr appended to `log`; returns the child's
// id, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  // The pointers stay valid because `args` outlives the call; posix_spawn wants char* but does not
  // write through them.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added, so descriptor 2 is copied from 1 only after 1
  // points at the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] has to be a path. It returns its error code
  // directly, and after a failure `pid` has no defined value, hence the test of `rc` below.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits up to `limit` for the child to end; true when it has (and is reaped).
bool WaitEnd(pid_t pid, std::chrono::milliseconds limit, int* status) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    pid_t done = waitpid(pid, status, WNOHANG);
    // A result of 0 means the child still runs. An error such as ECHILD counts as ended, since
    // further waiting could not change it.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    // Checked after waitpid, so even a limit of zero looks at the child once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes one to four bytes by the size of the code point. For example 0xE9 takes two: 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads exactly four hex digits of either case: "00e9" gives 14 * 16 + 9 = 233. After a failure
// *value may hold a partial number, so callers use it only when the result is true.
bool ReadHex4(const std::string& s, size_t at, uint32_t* value) {
  if (at + 4 > s.size()) return false;
  *value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    *value = *value * 16 + digit;
  }
  return true;
}

// A JSON string starting at s[*at] (the opening quote); leaves *at after it.
bool ReadString(const std::string& s, size_t* at, std::string* out) {
  if (*at >= s.size() || s[*at] != '"') return false;
  size_t i = *at + 1;
  out->clear();
  // An escaped quote is consumed together with its backslash inside the loop, so only a bare quote
  // or the end of the text stops it.
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case 'r': *out += '\r'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'u': {
        uint32_t code;
        if (!ReadHex4(s, i, &code)) return false;
        i += 4;
        if (code >= 0xD800 && code < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          uint32_t low;
          if (ReadHex4(s, i + 2, &low) && low >= 0xDC00 && low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        AppendUtf8(code, out);
        break;
      }
      // Covers the quote, the backslash and the slash, which stand for themselves.
      default: *out += e; break;
    }
  }
  if (i >= s.size()) return false;
  *at = i + 1;
  return true;
}

}  // namespace

// Alternates key, colon and value until the closing brace: {"ev":"x","n":5} gives ev = "x" and n =
// "5". A repeated key keeps its last value. An empty object also gives an empty map, so a caller
// cannot tell it from malformed input.
PeerEvent ParseFlatJson(const std::string& line) {
  PeerEvent event;
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  skip();
  if (i >= line.size() || line[i] != '{') return {};
  ++i;
  skip();
  if (i < line.size() && line[i] == '}') return event;
  while (i < line.size()) {
    skip();
    std::string key;
    if (!ReadString(line, &i, &key)) return {};
    skip();
    if (i >= line.size() || line[i] != ':') return {};
    ++i;
    skip();
    std::string value;
    if (i < line.size() && line[i] == '"') {
      if (!ReadString(line, &i, &value)) return {};
    } else {
      // Bare values are kept as raw text up to a comma, brace or space. Nesting is refused: in
      // {"a":[1,2]} the value ends as "[1", and the 2 after the comma is no quoted key.
      size_t start = i;
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ') ++i;
      value = line.substr(start, i - start);
      if (value.empty()) return {};
    }
    event[key] = value;
    skip();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') return event;
    return {};
  }
  return {};
}

const std::string& DemoSqliteFile() {
  // Declared before `path` because the initializer below creates its file in this directory. Both
  // last until the process exits, when the directory is removed.
  static TempDir dir("quorlen_peer_demo_");
  static const std::string path = [] {
    std::string file = dir.File("demo.db");
    CreateSqliteConfigDb(file);
    SqliteExec(file, ReadFile(std::string(QUORLEN_SOURCE_DIR) + "/demo/demo_data.sql"));
    return file;
  }();
  return path;
}

std::string CopyDatabase(const std::string& source, const std::string& dir) {
  std::string target = dir + "/peer.db";
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "cannot copy " << source << " to " << target << ": " << error.message();
  return target;
}

bool WriteTlsCertificate(const std::string& dir, std::string* cert, std::string* key) {
  *cert = dir + "/peer-cert.pem";
  *key = dir + "/peer-key.pem";
  // The arguments go to openssl without a shell, so paths need no quoting. -nodes leaves the key
  // unencrypted, so it can be loaded without a passphrase.
  pid_t pid = Spawn({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                     "-days", "2", "-keyout", *key, "-out", *cert},
                    dir + "/openssl.log");
  int status = 0;
  // The order matters: the wait needs a valid pid, and `status` means something only once the
  // child has ended.
  if (pid < 0 || !WaitEnd(pid, std::chrono::seconds(60), &status) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "openssl could not make a certificate: " << Slurp(dir + "/openssl.log");
    return false;
  }
  return true;
}

TdsPeer::TdsPeer(const TdsPeerOptions& options) : dir_(std::make_unique<TempDir>("quorlen_peer_")) {
  const std::string ready = dir_->File("ready");
  const std::string log = dir_->File("peer.log");
  std::vector<std::string> args = {kPython, kScript, "--db", options.database, "--ready-file", ready,
                                   "--record", dir_->File("record.jsonl"), "--encryption", options.encryption};
  // The pair must exist before the spawn, since its paths are arguments. An early return here
  // leaves pid_ at -1 and port_ at 0, so ok() is false and Stop does nothing.
  if (options.encryption != "not-supported") {
    std::string cert, key;
    if (!WriteTlsCertificate(dir_->path(), &cert, &key)) return;
    args.insert(args.end(), {"--cert", cert, "--key", key});
    certificate_ = cert;
  }
  if (!options.fault.empty()) args.insert(args.end(), {"--fault", options.fault});
  for (const std::string& rule : options.fail) args.insert(args.end(), {"--fail", rule});
  if (options.failCount >= 0) args.insert(args.end(), {"--fail-count", std::to_string(options.failCount)});
  if (!options.applockHeld.empty()) args.insert(args.end(), {"--applock-held", options.applockHeld});
  args.insert(args.end(), {"--applock-wait-cap-ms", std::to_string(options.applockWaitCapMs)});
  if (options.implicitTransactions) args.push_back("--implicit-transactions");
  if (options.manualCommitAsImplicit) args.push_back("--manual-commit-as-implicit");
  if (options.delayMs > 0) args.insert(args.end(), {"--delay-ms", std::to_string(options.delayMs)});

  // A fork copies this object with its members, so the stored id lets Stop tell the starting
  // process from a forked one.
  owner_ = getpid();
  pid_ = Spawn(args, log);
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start " << kPython << " " << kScript;
    return;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::string text = Slurp(ready);
    if (!text.empty()) {
      // Text that does not begin with a number gives 0, which leaves ok() false.
      port_ = std::atoi(text.c_str());
      if (port_ <= 0) ADD_FAILURE() << "the peer wrote no port: " << text;
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped by now and the system may reuse its number, so Stop must not signal
      // it.
      pid_ = -1;
      ADD_FAILURE() << "the TDS peer ended at start: " << Slurp(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the TDS peer did not listen within 30 s: " << Slurp(log);
  Stop();
}

// dir_ is destroyed after this body, so the record can still be read here and the directory
// outlasts the child.
TdsPeer::~TdsPeer() {
  // Faults of the peer itself surface even when the test read no record.
  if (port_ != 0) Events("peer_error");
  Stop();
}

// Clearing pid_ makes a second call harmless. port_ and the directory stay, so Events still works
// after a stop.
void TdsPeer::Stop() {
  // A forked child (a death test) leaves the peer to the process that started it.
  if (pid_ <= 0 || getpid() != owner_) return;
  int status = 0;
  kill(pid_, SIGTERM);
  if (!WaitEnd(pid_, std::chrono::seconds(10), &status)) {
    kill(pid_, SIGKILL);
    WaitEnd(pid_, std::chrono::seconds(10), &status);
  }
  pid_ = -1;
}

std::string TdsPeer::server() const { return "127.0.0.1," + std::to_string(port_); }

// A peer_error line adds a test failure whatever `ev` asks for, and does so again on each call
// that reads it.
std::vector<PeerEvent> TdsPeer::Events(const std::string& ev) const {
  std::vector<PeerEvent> events;
  std::string text = Slurp(dir_->File("record.jsonl"));
  // A line still being written has no line end yet: it counts next time.
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    PeerEvent event = ParseFlatJson(line);
    if (event.empty()) {
      ADD_FAILURE() << "malformed record line: " << line;
      continue;
    }
    if (event["ev"] == "peer_error") ADD_FAILURE() << "the TDS peer failed: " << event["detail"];
    if (ev.empty() || event["ev"] == ev) events.push_back(std::move(event));
  }
  return events;
}

}  // namespace testdb
