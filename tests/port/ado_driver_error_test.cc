// Failures that come from the real driver carry its diagnostic through the
// one call funnel: the mapped code, the SQLSTATE, the native error number and
// the text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/ado/command.h"
#include "port/ado/connection.h"
#include "port/ado/recordset.h"
#include "port/utf_codec.h"
#include "tests/common/test_db.h"

namespace os::ado {
namespace {

class SqliteDriverErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEN_USE_DRIVER("sqlite");
    path_ = testdb::MakeTempDir() + "/cfg.db";
    testdb::CreateSqliteConfigDb(path_);
    connection_ = std::make_shared<Connection>();
    connection_->Open(Utf8ToUtf16(testdb::SqliteConnectionText(path_)), u"", u"", kOptionUnspecified);
  }

  // Runs `sql` through a static recordset and returns what it raised.
  ComError OpenFailure(const std::u16string& sql) {
    Recordset recordset;
    try {
      recordset.Open(sql, connection_, kCursorStatic, kLockOptimistic, kCommandText);
    } catch (const ComError& error) {
      return error;
    }
    ADD_FAILURE() << "the statement did not fail";
    return ComError(kOk, u"");
  }

  std::string path_;
  std::shared_ptr<Connection> connection_;
};

TEST_F(SqliteDriverErrorTest, FailedStatementCarriesSqlStateNativeErrorAndText) {
  ComError error = OpenFailure(u"SELECT * FROM NoSuchTable");
  // The SQLite driver reports statement errors with the general SQLSTATE and
  // SQLite's own result code (1: SQL error or missing database).
  EXPECT_EQ(error.SqlState(), "HY000");
  EXPECT_EQ(error.NativeError(), 1);
  EXPECT_EQ(error.Error(), kFail);
  EXPECT_NE(Utf16ToUtf8(error.Description()).find("no such table"), std::string::npos)
      << error.what();
  EXPECT_STREQ(error.what(), Utf16ToUtf8(error.Description()).c_str());
}

TEST_F(SqliteDriverErrorTest, ConstraintViolationThroughACommandCarriesTheDriverDiagnostic) {
  Command insert;
  insert.PutRefActiveConnection(connection_);
  insert.PutCommandType(kCommandText);
  insert.PutCommandText(u"INSERT INTO ServerConfig (Id, ServiceName) VALUES (7, 'a')");
  insert.Execute(nullptr, 0);
  try {
    insert.Execute(nullptr, 0);
    FAIL() << "the duplicate key was accepted";
  } catch (const ComError& error) {
    EXPECT_EQ(error.SqlState().size(), 5u) << error.SqlState();
    // SQLite's result code for a constraint violation.
    EXPECT_EQ(error.NativeError() & 0xFF, 19) << error.NativeError();
    EXPECT_FALSE(error.Description().empty());
  }
}

TEST_F(SqliteDriverErrorTest, FailuresOfTheLayerItselfCarryNoDriverDiagnostic) {
  connection_->Close();
  ComError error = OpenFailure(u"SELECT 1");
  EXPECT_EQ(error.Error(), kObjectClosed);
  EXPECT_EQ(error.SqlState(), "");
  EXPECT_EQ(error.NativeError(), 0);
}

}  // namespace
}  // namespace os::ado
