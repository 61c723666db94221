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

}  // namespace
}  // namespace os
