#include <gtest/gtest.h>

#include <string>

#include "port/utf_codec.h"

namespace os {
namespace {

TEST(UtfCodec, DecodesUtf8AndReplacesEachIllFormedSubpart) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", u"Zo\u00EB \u20AC \U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                          // cut short at the end
      {"\xE2\x82" "x", u"\uFFFDx"},                 // one subpart, one mark
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(UtfCodec, EncodesUtf16AndReplacesUnpairedSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"Zo\u00EB \u20AC \U0001F600"), "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(lone, 4)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(UtfCodec, FindsOneWellFormedSequenceOrNone) {
  struct Case {
    std::string text;
    size_t at;
    size_t length;  // 0: none
    uint32_t codePoint;
  } cases[] = {
      {"a", 0, 1, 'a'},
      {"x\xC3\xAB", 1, 2, 0xEB},
      {"\xC2\x85", 0, 2, 0x85},  // a C1 control is well-formed
      {"\xE2\x82\xAC", 0, 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 0, 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
      {"\xAB", 0, 0, 0},              // a trail byte alone
      {"\xC1\xBF", 0, 0, 0},          // overlong two-byte form
      {"\xE0\x9F\xBF", 0, 0, 0},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},  // overlong four-byte form
      {"\xED\xA0\x80", 0, 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0, 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0, 0},  // a lead byte no character starts with
      {"\xE2\x82" "x", 0, 0, 0},       // a trail byte missing
      {"x\xE2\x82", 1, 0, 0},          // cut short by the end
  };
  for (const Case& c : cases) {
    uint32_t codePoint = 0;
    EXPECT_EQ(Utf8SequenceAt(c.text, c.at, &codePoint), c.length) << c.text;
    EXPECT_EQ(codePoint, c.codePoint) << c.text;
  }
}

}  // namespace
}  // namespace os
