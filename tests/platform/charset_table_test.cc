/*
 * Fills the registry's MIME database with charset and alias keys, then builds a table and looks
 * names up in it. A charset key carries its code page, while an alias key carries only another
 * key's name, which has to lead to a code page for the alias to count. The keys are written before
 * the table is constructed.
 */
#include "platform/charset_table.h"

#include <gtest/gtest.h>

#include "platform/registry_key.h"
#include "tests/platform/temp_registry.h"

namespace {

class CharsetTableTest : public ::testing::Test {
 protected:
  static void Charset(const char* name, uint32_t codePage) {
    RegistryKey key(os::RegistryRoot::kClassesRoot, (std::string("MIME\\Database\\Charset\\") + name).c_str());
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.WriteDword("InternetEncoding", codePage));
  }
  // The target is stored unchecked, which lets a test write loops and aliases to nothing.
  static void Alias(const char* name, const char* target) {
    RegistryKey key(os::RegistryRoot::kClassesRoot, (std::string("MIME\\Database\\Charset\\") + name).c_str());
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.WriteString("AliasForCharset", target));
  }

  TempRegistry registry_;
};

TEST_F(CharsetTableTest, EmptyWithoutTheMimeDatabase) {
  CharsetTable table;
  EXPECT_EQ(0u, table.Size());
  EXPECT_FALSE(table.Lookup(u"utf-8", nullptr));
}

TEST_F(CharsetTableTest, ResolvesAliasChainsAndDropsTheUnresolved) {
  Charset("windows-1252", 1252);
  Charset("utf-8", 65001);
  // Enumerated alphabetically: "a-alias" is seen before the alias it points at.
  Alias("a-alias", "b-alias");
  Alias("b-alias", "windows-1252");
  // The two point at each other and never reach a code page, so resolving has to give up on them.
  Alias("loop-1", "loop-2");
  Alias("loop-2", "loop-1");
  Alias("nowhere", "no-such-charset");
  Alias("unicode-utf8", "UTF-8");  // targets compare case-sensitively
  {
    // A key with both values counts as a charset.
    RegistryKey both(os::RegistryRoot::kClassesRoot, "MIME\\Database\\Charset\\both");
    ASSERT_TRUE(both.Create());
    ASSERT_TRUE(both.WriteDword("InternetEncoding", 28591));
    ASSERT_TRUE(both.WriteString("AliasForCharset", "utf-8"));
  }

  CharsetTable table;
  uint32_t cp = 0;
  EXPECT_TRUE(table.Lookup(u"a-alias", &cp));
  EXPECT_EQ(1252u, cp);
  EXPECT_TRUE(table.Lookup(u"b-alias", &cp));
  EXPECT_EQ(1252u, cp);
  EXPECT_TRUE(table.Lookup(u"both", &cp));
  EXPECT_EQ(28591u, cp);
  EXPECT_TRUE(table.Lookup(u"utf-8", &cp));
  EXPECT_EQ(65001u, cp);
  for (const char16_t* missing : {u"loop-1", u"loop-2", u"nowhere", u"unicode-utf8", u"UTF-8", u"Windows-1252"}) {
    // The message narrows the first six characters; the shortest name here, "loop-1", has just
    // that many.
    EXPECT_FALSE(table.Lookup(missing, &cp)) << std::string(missing, missing + 6);
  }
  // Nine keys were written; the loop's two, "nowhere" and "unicode-utf8" are dropped.
  EXPECT_EQ(5u, table.Size());
}

TEST_F(CharsetTableTest, NamesDifferingInCaseAreTwoEntries) {
  Charset("us-ascii", 20127);
  Alias("US-ASCII-x", "us-ascii");
  // Two steps, with the spelling matched at both: us-ascii-X2 to US-ASCII-x to us-ascii, which
  // gives 20127.
  Alias("us-ascii-X2", "US-ASCII-x");
  CharsetTable table;
  uint32_t cp = 0;
  EXPECT_TRUE(table.Lookup(u"us-ascii-X2", &cp));
  EXPECT_EQ(20127u, cp);
  EXPECT_FALSE(table.Lookup(u"US-ASCII", &cp));
  EXPECT_FALSE(table.Lookup(u"us-ascii-x", &cp));
}

}  // namespace
