// The production path end to end on loopback: the connection item through
// unixODBC and the real FreeTDS driver (registered as "SQL Server") to the
// TDS test peer serving the demo database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ado_connection_item.h"
#include "db/db_result_set.h"
#include "tests/common/tds_peer.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_db.h"

namespace {

// Checks what the connection item really sends over the wire by comparing what it returns with the
// events the test peer has recorded. The fixture starts a peer on a copy of the demo database, and
// a test connects with ConnectionText, reads rows through ReadServers and then asks the peer about
// logins, batches, cancels and transaction requests. Because the event lists cover the peer's
// whole life, the expected counts hold only for the exact calls a test makes, and an added query
// would change them.
struct Server {
  int32_t id;
  std::string name, store, version;
};

// Listed by rising id, the order kServersQuery asks for, because ExpectDemoServers compares
// position by position.
const std::vector<Server> kDemoServers = {
    {1, "SRV-East", "Exchange", "4.2.2.1"}, {2, "srv-west", "Exchange", "4.2.2.1"}, {3, "Mail/Acme", "Notes", "4.2.2.0"}};

constexpr char kServersQuery[] = "SELECT Id,ServiceName,MailStoreType,ORVVersion from ServerConfig ORDER BY Id";


class TdsPeerProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEN_USE_DRIVER("tds");
    testdb::TdsPeerOptions options;
    // The peer works on a copy, so the rows that a test commits do not end up in the demo file
    // used by the others.
    options.database = testdb::CopyDatabase(testdb::DemoSqliteFile(), dir_.path());
    peer_ = std::make_unique<testdb::TdsPeer>(options);
    ASSERT_TRUE(peer_->ok());
  }

  // Valid only after SetUp, since the server address comes from the running peer. One test
  // searches this text for "pwd=p;" and replaces it, so that part must keep its form.
  std::string ConnectionText() const {
    return "Driver={SQL Server};Server=" + peer_->server() +
           ";Database=cfg;uid=u;pwd=p;TDS_Version=7.4;ClientCharset=UTF-8";
  }

  // Reads every server row from the current record on.
  static std::vector<Server> ReadServers(DBResultSet& rows) {
    std::vector<Server> servers;
    for (; rows.HasRecord(); rows.MoveNext()) {
      Server server;
      EXPECT_TRUE(rows.GetLong("Id", &server.id)) << rows.GetLastErrorText();
      EXPECT_TRUE(rows.GetString("ServiceName", &server.name)) << rows.GetLastErrorText();
      EXPECT_TRUE(rows.GetString("MailStoreType", &server.store)) << rows.GetLastErrorText();
      EXPECT_TRUE(rows.GetString("ORVVersion", &server.version)) << rows.GetLastErrorText();
      servers.push_back(server);
    }
    return servers;
  }

  static void ExpectDemoServers(const std::vector<Server>& servers) {
    // The sizes are checked first, so the loop cannot index past the end of kDemoServers.
    ASSERT_EQ(servers.size(), kDemoServers.size());
    for (size_t i = 0; i < servers.size(); ++i) {
      EXPECT_EQ(servers[i].id, kDemoServers[i].id);
      EXPECT_EQ(servers[i].name, kDemoServers[i].name);
      EXPECT_EQ(servers[i].store, kDemoServers[i].store);
      EXPECT_EQ(servers[i].version, kDemoServers[i].version);
    }
  }

  // The peer saw `sql` as one batch and no procedure call.
  void ExpectOneBatch(const char* sql) const {
    std::vector<testdb::PeerEvent> batches = peer_->Events("batch");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["sql"], sql);
    EXPECT_TRUE(peer_->Events("rpc").empty());
  }

  // Declared before peer_ and so destroyed after it: the peer is gone before the directory that
  // holds its database.
  TempDir dir_{"quorlen_peer_probe_"};
  std::unique_ptr<testdb::TdsPeer> peer_;
};

TEST_F(TdsPeerProbeTest, LoginAndStaticCursorGoThroughTheDriver) {
  ADOConnectionItem item;
  ASSERT_TRUE(item.ConnectToDB(ConnectionText().c_str())) << item.GetLastErrorText();
  EXPECT_EQ(item.GetDbmsName(), "Microsoft SQL Server");

  std::unique_ptr<DBResultSet> rows(item.ExecuteSQL(kServersQuery));
  ASSERT_NE(rows, nullptr) << item.GetLastErrorText();
  EXPECT_EQ(rows->GetRecordCount(), 3);
  ExpectDemoServers(ReadServers(*rows));
  // ReadServers has run past the end, so this also shows a static cursor coming back without
  // asking the server again.
  rows->MoveLast();
  int32_t id = 0;
  EXPECT_TRUE(rows->GetLong("Id", &id));
  EXPECT_EQ(id, 3);
  rows->MovePrevious();
  EXPECT_TRUE(rows->GetLong("Id", &id));
  EXPECT_EQ(id, 2);
  rows.reset();

  std::vector<testdb::PeerEvent> logins = peer_->Events("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["tds_version"], "7.4");
  EXPECT_EQ(logins[0]["user"], "u");
  EXPECT_EQ(logins[0]["password"], "p");
  EXPECT_EQ(logins[0]["database"], "cfg");
  EXPECT_EQ(logins[0]["encrypted"], "0");
  // The count and the moves back cost no round trip: no server cursor.
  ExpectOneBatch(kServersQuery);
}

TEST_F(TdsPeerProbeTest, ForwardOnlyQueryIsOneBatchRoundTrip) {
  ADOConnectionItem item;
  ASSERT_TRUE(item.ConnectToDB(ConnectionText().c_str())) << item.GetLastErrorText();
  std::unique_ptr<DBResultSet> rows(item.ExecuteSQLFwdCurOnly(kServersQuery));
  ASSERT_NE(rows, nullptr) << item.GetLastErrorText();
  ExpectDemoServers(ReadServers(*rows));
  rows.reset();
  ExpectOneBatch(kServersQuery);
}

// The check before a disconnect reads its result instead of cancelling it.
TEST_F(TdsPeerProbeTest, ConnectionCheckSendsNoAttention) {
  ADOConnectionItem item;
  ASSERT_TRUE(item.ConnectToDB(ConnectionText().c_str())) << item.GetLastErrorText();
  EXPECT_TRUE(item.ValidateConnection()) << item.GetLastErrorText();
  EXPECT_TRUE(item.ValidateConnection()) << item.GetLastErrorText();
  EXPECT_TRUE(item.DisconnectFromDB());
  // One batch for each of the two checks. An attention is the TDS message that cancels a running
  // request, and none may appear.
  EXPECT_EQ(peer_->Events("batch").size(), 2u);
  EXPECT_TRUE(peer_->Events("attention").empty());
}

TEST_F(TdsPeerProbeTest, CommittedInsertStaysAndRolledBackOneGoes) {
  ADOConnectionItem item;
  ASSERT_TRUE(item.ConnectToDB(ConnectionText().c_str())) << item.GetLastErrorText();
  ASSERT_TRUE(item.BeginTrans()) << item.GetLastErrorText();
  ASSERT_TRUE(item.ExecuteUpdateSQL("INSERT INTO ServerConfig (Id, ServiceName) VALUES (10, 'kept')"))
      << item.GetLastErrorText();
  ASSERT_TRUE(item.CommitTrans()) << item.GetLastErrorText();
  ASSERT_TRUE(item.BeginTrans()) << item.GetLastErrorText();
  ASSERT_TRUE(item.ExecuteUpdateSQL("INSERT INTO ServerConfig (Id, ServiceName) VALUES (11, 'dropped')"))
      << item.GetLastErrorText();
  ASSERT_TRUE(item.RollbackTrans()) << item.GetLastErrorText();

  // Seen from a second session, so that nothing uncommitted counts; its
  // login's password is not ASCII.
  ADOConnectionItem other;
  std::string text = ConnectionText();
  // Swaps the six characters "pwd=p;" for a password with a two-byte UTF-8 letter. The login event
  // further down must show the same bytes, so the password survives the driver's conversion.
  text.replace(text.find("pwd=p;"), 6, "pwd=p\xC3\xA4ss;");
  ASSERT_TRUE(other.ConnectToDB(text.c_str())) << other.GetLastErrorText();
  std::unique_ptr<DBResultSet> rows(other.ExecuteSQL("SELECT Id FROM ServerConfig WHERE Id >= 10 ORDER BY Id"));
  ASSERT_NE(rows, nullptr) << other.GetLastErrorText();
  ASSERT_EQ(rows->GetRecordCount(), 1);
  int32_t id = 0;
  EXPECT_TRUE(rows->GetLong("Id", &id));
  EXPECT_EQ(id, 10);

  std::vector<testdb::PeerEvent> logins = peer_->Events("login");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1]["password"], "p\xC3\xA4ss");

  std::vector<std::string> requests;
  // Lists the transaction requests in order, marking those that also start a new transaction. The
  // commit shows up as "commit+begin" and then "rollback", and the rolled back insert follows the
  // same pattern, which makes six entries with the two begins.
  for (auto& tm : peer_->Events("tm")) requests.push_back(tm["request"] + (tm["begin_new"] == "1" ? "+begin" : ""));
  // FreeTDS ends a transaction with "commit (or roll back) and begin anew",
  // and the return to autocommit rolls the new one back.
  EXPECT_EQ(requests, (std::vector<std::string>{"begin", "commit+begin", "rollback", "begin", "rollback+begin",
                                                "rollback"}));
}

}  // namespace
