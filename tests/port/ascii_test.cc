/*
 * Checks the ASCII scans and copies by placing one deciding unit at each position of texts from 1
 * to 40 units long, then comparing the answer with a simple rule. Wide and narrow text go through
 * the same cases where the unit fits in a byte.
 */
#include "port/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test runs over lengths that end inside and after the compiler's
// vector steps, with the one unit that matters at every position.
TEST(AsciiScan, FindsTheOneUnitThatMattersAtEveryPosition) {
  struct Case {
    char16_t unit;
    bool ascii;       // IsAscii
    bool plainAscii;  // IsPlainAscii: ASCII and no NUL
  };
  // The values sit on the edges of the rules: NUL splits the two scans, 0x7F and 0x80 are the last
  // unit accepted and the first refused, and 0x100 has a zero low byte, so a scan that looked at
  // low bytes alone would take it for NUL.
  const Case cases[] = {
      {u'\0', true, false}, {u'\x01', true, true},  {u'\x7F', true, true},   {u'\x80', false, false},
      {u'\xFF', false, false}, {u'\x100', false, false}, {u'\xFFFF', false, false},
  };
  for (const Case& c : cases) {
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::u16string wide(length, u'a');
        wide[at] = c.unit;
        EXPECT_EQ(os::IsAscii(wide.data(), wide.size()), c.ascii) << int(c.unit) << " at " << at << "/" << length;
        EXPECT_EQ(os::IsPlainAscii(wide.data(), wide.size()), c.plainAscii)
            << int(c.unit) << " at " << at << "/" << length;
        std::string copied(length, '?');
        EXPECT_EQ(os::NarrowPlainAscii(wide.data(), wide.size(), copied.data()), c.plainAscii)
            << int(c.unit) << " at " << at << "/" << length;
        // The copy must be complete even when the call returns false because of a NUL. For units
        // outside ASCII the copied content isn't checked.
        if (c.ascii) {
          std::string expected(length, 'a');
          expected[at] = static_cast<char>(c.unit);
          EXPECT_EQ(copied, expected) << int(c.unit) << " at " << at << "/" << length;
        }
        // Larger units don't fit in a char; the cast would turn 0x100 into 0.
        if (c.unit > 0xFF) continue;
        std::string narrow(length, 'a');
        narrow[at] = static_cast<char>(c.unit);
        EXPECT_EQ(os::IsAscii(narrow.data(), narrow.size()), c.ascii) << int(c.unit) << " at " << at;
        EXPECT_EQ(os::IsPlainAscii(narrow.data(), narrow.size()), c.plainAscii) << int(c.unit) << " at " << at;
      }
    }
  }
  // Empty text passes, as it holds nothing to refuse.
  EXPECT_TRUE(os::IsAscii(u"", 0));
  EXPECT_TRUE(os::IsPlainAscii("", 0));
}

// Printable ASCII and the tab pass; every other byte fails wherever it lies.
TEST(AsciiScan, PrintableAsciiFindsEveryOtherByteAtEveryPosition) {
  for (int b = 0; b < 0x100; ++b) {
    const bool printable = (b >= 0x20 && b < 0x7F) || b == '\t';
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(b);
        // An assertion that stops at the first failure, since one wrong byte value could otherwise
        // report up to 820 length and position pairs.
        ASSERT_EQ(os::IsPrintableAscii(text.data(), text.size()), printable) << b << " at " << at << "/" << length;
      }
    }
  }
  EXPECT_TRUE(os::IsPrintableAscii("", 0));
}

TEST(AsciiScan, CopiesBetweenWidthsUnitForUnit) {
  std::string all;
  // Includes NUL, so the copies must go by the length given and not stop at a terminator.
  for (int b = 0; b < 0x80; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide(all.size(), u'?');
  os::WidenAscii(all.data(), all.size(), wide.data());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(wide[i], static_cast<char16_t>(i));
  std::string back(wide.size(), '?');
  os::NarrowAscii(wide.data(), wide.size(), back.data());
  EXPECT_EQ(back, all);
}

}  // namespace
