// The TDS test peer (tests/common/tds_peer/tds_peer.py) as a gtest fixture:
// it starts the peer on a free loopback port over a SQLite database, exposes
// where to connect and what the clients sent, and stops it at the end of its
// scope. Tests reach it through the real FreeTDS driver registered as "SQL
// Server" (QUORLEN_USE_DRIVER("tds")). Used on the test's own thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TempDir;

namespace testdb {

struct TdsPeerOptions {
  // The SQLite file the peer serves; tests pass a copy (CopyDatabase).
  std::string database;
  // What the peer answers in pre-login: "not-supported", "off" (only the
  // login travels under TLS), "on" or "required". Anything but
  // "not-supported" makes a certificate for the peer.
  std::string encryption = "not-supported";
  // "", "close", "silent", "garbage", "refuse-login" or "no-database".
  std::string fault;
  // "REGEX=NUMBER": a statement whose text matches fails with that error
  // (1205: deadlock victim, 1222: lock time-out; "disconnect" drops the link).
  std::vector<std::string> fail;
  // How often each fail rule fires; -1: every time.
  int failCount = -1;
  // Application locks whose resource matches count as held by another session.
  std::string applockHeld;
  int applockWaitCapMs = 200;
  // Sessions start with IMPLICIT_TRANSACTIONS ON.
  bool implicitTransactions = false;
  // Transaction-manager requests act as a driver that implements manual
  // commit with SET IMPLICIT_TRANSACTIONS ON would have them act.
  bool manualCommitAsImplicit = false;
  // Pause before every reply.
  int delayMs = 0;
};

// One record line: every field as text.
using PeerEvent = std::map<std::string, std::string>;

class TdsPeer {
 public:
  // Starts the peer and waits (bounded) until it listens; on failure adds a
  // test failure naming the cause and ok() is false.
  explicit TdsPeer(const TdsPeerOptions& options);
  ~TdsPeer();
  TdsPeer(const TdsPeer&) = delete;
  TdsPeer& operator=(const TdsPeer&) = delete;

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  // "127.0.0.1,<port>", for Server= in the connection text.
  std::string server() const;
  // The peer's self-signed certificate (PEM), when it offers encryption.
  const std::string& certificate() const { return certificate_; }
  // The record so far, in order; only events named `ev` when given.
  std::vector<PeerEvent> Events(const std::string& ev = "") const;
  // Stops the peer now (SIGTERM, then SIGKILL after a while).
  void Stop();

 private:
  std::unique_ptr<TempDir> dir_;
  pid_t pid_ = -1;
  pid_t owner_ = -1;
  int port_ = 0;
  std::string certificate_;
};

// A SQLite file with the schema and the demo data, built once per process,
// for peers to serve copies of.
const std::string& DemoSqliteFile();

// Copies a SQLite database file into `dir` (as peer.db) and returns the copy's path.
std::string CopyDatabase(const std::string& source, const std::string& dir);

// Writes a self-signed certificate and key for CN=localhost into `dir` with
// the openssl command; false (with a test failure) when that fails.
bool WriteTlsCertificate(const std::string& dir, std::string* cert, std::string* key);

// Parses one flat JSON object line (string and integer values); \uXXXX
// escapes become UTF-8. Empty on malformed input.
PeerEvent ParseFlatJson(const std::string& line);

}  // namespace testdb
