// The last-error record and its message rules, on items that never reach a
// database.
#include <gtest/gtest.h>

#include <string>

#include "db/ado_connection_item.h"
#include "db/connection_text.h"

TEST(ConnectionItemError, FreshItemHasNoError) {
  ADOConnectionItem item;
  EXPECT_STREQ(item.GetLastErrorText(), "");
  EXPECT_EQ(item.GetLastErrorCode(), 0);
  EXPECT_STREQ(item.GetLastSqlState(), "");
  EXPECT_EQ(item.GetLastNativeError(), 0);
  EXPECT_EQ(item.GetCommandTimeout(), -1);
}

// The null is caught before any connect is tried: the text is set, but the error code stays 0.
TEST(ConnectionItemError, NullConnectionStringFailsAtOnce) {
  ADOConnectionItem item;
  EXPECT_FALSE(item.ConnectToDB(nullptr));
  EXPECT_STREQ(item.GetLastErrorText(), "ADOConnectionItem::ConnectToDB(): Invalid connection string.");
  EXPECT_EQ(item.GetLastErrorCode(), 0);
}

TEST(ConnectionItemError, SetErrorReplacesAndCutsAfter1024Characters) {
  ADOConnectionItem item;
  item.SetError("first", 7);
  item.SetError("second", 8);
  EXPECT_STREQ(item.GetLastErrorText(), "second");
  EXPECT_EQ(item.GetLastErrorCode(), 8);
  // The limit counts visible characters: of 3000, exactly 1024 remain and the terminator comes on
  // top.
  item.SetError(std::string(3000, 'x').c_str(), 1);
  EXPECT_EQ(std::string(item.GetLastErrorText()).size(), 1024u);
}

TEST(ConnectionItemError, LongFailedStatementLeavesExactly1024Characters) {
  ADOConnectionItem item;  // never connected: every statement fails
  // "select " has 7 characters, and 7 + 1993 = 2000, nearly twice what the error text can hold.
  std::string sql = "select " + std::string(1993, 'a');
  ASSERT_EQ(sql.size(), 2000u);
  EXPECT_EQ(item.ExecuteSQL(sql.c_str()), nullptr);
  std::string text = item.GetLastErrorText();
  EXPECT_EQ(text.size(), 1024u);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means
  // "starts with".
  EXPECT_EQ(text.rfind("ADOConnectionItem::ExecuteSQL(): Could not execute SQL Command \"select aaa", 0), 0u);
  EXPECT_EQ(text.back(), 'a');  // cut inside the SQL text: no closing quote
}

TEST(ConnectionItemError, OperationsOnAnUnconnectedItemNameThemselves) {
  ADOConnectionItem item;
  // Disconnecting an item that was never connected counts as success and must not leave an error
  // text.
  EXPECT_TRUE(item.DisconnectFromDB());
  EXPECT_STREQ(item.GetLastErrorText(), "");

  EXPECT_FALSE(item.ValidateConnection());
  EXPECT_EQ(std::string(item.GetLastErrorText())
                .rfind("ADOConnectionItem::ValidateConnection(): COM Error 0x800A0E7D - Cannot validate database "
                       "connection",
                       0),
            0u);
  EXPECT_EQ(item.ExecuteSQLFwdCurOnly("select 1"), nullptr);
  EXPECT_STREQ(item.GetLastErrorText(), "ADOConnectionItem::ExecuteSQLFwdCurOnly(): Could not execute SQL Command \"select 1\".");
  EXPECT_FALSE(item.ExecuteUpdateSQL("delete from t"));
  EXPECT_STREQ(item.GetLastErrorText(), "ADOConnectionItem::ExecuteUpdateSQL(): Could not execute SQL Command \"delete from t\".");
  // Each failed call overwrites the text of the one before, so the method name in it shows which
  // call failed last.
  EXPECT_FALSE(item.BeginTrans());
  EXPECT_STREQ(item.GetLastErrorText(), "ADOConnectionItem::BeginTrans(): COM Error 0x800A0E78 - Cannot begin transaction");
}

TEST(ConnectionText, RefusesWhatDoesNotFitAndWipesTheWholeRoom) {
  ConnectionText text;
  // "pwd=" takes 4 characters, so this fills the room to exactly kRoom characters. The longer
  // value below makes kRoom + 1 and must be refused.
  std::string fits(ConnectionText::kRoom - 4, 'p');
  ASSERT_TRUE(text.Format("pwd=%s", fits.c_str()));
  EXPECT_EQ(std::string(text.c_str()), "pwd=" + fits);

  std::string tooLong(ConnectionText::kRoom - 3, 'p');
  EXPECT_FALSE(text.Format("pwd=%s", tooLong.c_str()));
  // The loop runs to kRoom inclusive, so the terminator's place is checked too. The refused call
  // must also have cleared the text that the successful one left there.
  for (size_t i = 0; i <= ConnectionText::kRoom; ++i) ASSERT_EQ(text.Room()[i], '\0') << i;

  ASSERT_TRUE(text.Format("pwd=%s", "secret"));
  text.Wipe();
  for (size_t i = 0; i <= ConnectionText::kRoom; ++i) ASSERT_EQ(text.Room()[i], '\0') << i;
}
