/*
 * Checks two layers of text conversion against fixed expectations. The first turns C strings into
 * text held by a holder, with a flag that picks Windows-1252 (true) or the ANSI code page (false).
 * The second is the pair of UTF-8 and UTF-16 routines, which move a source and a target pointer
 * forward and return a code saying why they stopped. Small helpers run one conversion on fresh
 * buffers and return plain values, so the tests compare code, units consumed and units produced
 * without handling pointers.
 */
#include "platform/text_conversion.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "port/utf_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::u16string FromNarrow1252(const std::string& text) {
  WideHolder holder;
  NarrowToWide(holder, text.c_str(), true);
  return holder.text ? std::u16string(holder.text) : u"<none>";
}

std::string ToNarrow1252(const std::u16string& text) {
  NarrowHolder holder;
  WideToNarrow(holder, text.c_str(), true);
  return holder.text ? std::string(holder.text) : "<none>";
}

// Bytes 0x80 to 0x9F need a table, as 0x80 is U+20AC. From 0xA0 up the byte equals the code point,
// so 0xE9 is U+00E9.
TEST(Windows1252, HighBytesFollowTheCodePageAndUndefinedOnesBecomeReplacement) {
  EXPECT_EQ(u"\u20AC", FromNarrow1252("\x80"));
  EXPECT_EQ(u"\u201A\u0192", FromNarrow1252("\x82\x83"));
  EXPECT_EQ(u"\u0178", FromNarrow1252("\x9F"));
  for (const char* undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"}) {
    // The cast through uint8_t makes a failure print 129 for 0x81; a signed char would print -127.
    EXPECT_EQ(u"\uFFFD", FromNarrow1252(undefined)) << static_cast<int>(static_cast<uint8_t>(undefined[0]));
  }
  EXPECT_EQ(u"A\u00A0\u00E9\u00FF", FromNarrow1252("A\xA0\xE9\xFF"));
}

TEST(Windows1252, EveryDefinedByteRoundTrips) {
  // Starts at 1 because a zero byte would end the C string. The five undefined bytes are left out
  // since they share U+FFFD, which converts back to 0x81: 0x8D would return as 0x81.
  for (int b = 1; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(one, ToNarrow1252(FromNarrow1252(one))) << b;
  }
}

// Narrowing isn't the exact inverse of widening. U+009F passes as byte 0x9F, yet that byte widens
// to U+0178. A unit with no counterpart becomes one '?', so the length is kept.
TEST(Windows1252, WideToNarrowRules) {
  EXPECT_EQ("\x80", ToNarrow1252(u"\u20AC"));
  EXPECT_EQ("\x81", ToNarrow1252(u"\uFFFD"));  // the first of the five table entries
  EXPECT_EQ("?", ToNarrow1252(u"\u0151"));
  EXPECT_EQ("a?b", ToNarrow1252(u"a\u4E2Db"));
  // Units with a zero high byte pass as their low byte, C1 controls included.
  EXPECT_EQ("\x85\x9F\xE9", ToNarrow1252(u"\u0085\u009F\u00E9"));
}

// A length of 0 doesn't mean no units: the text is then read to its terminator, which is why the
// first case is true. U+FFFD counts as representable because it has table entries. Null text needs
// nothing.
TEST(Windows1252, NeedsUnicode) {
  EXPECT_TRUE(NeedsUnicode(u"x\u0151", 0));
  EXPECT_FALSE(NeedsUnicode(u"\u0041\u00E9", 0));
  EXPECT_FALSE(NeedsUnicode(u"\u20AC\u0178\uFFFD", 0));
  EXPECT_FALSE(NeedsUnicode(u"ab\u0151", 2));  // only the first `length` units count
  EXPECT_TRUE(NeedsUnicode(u"ab\u0151", 3));
  EXPECT_FALSE(NeedsUnicode(nullptr, 0));
  EXPECT_FALSE(NeedsUnicode(u"", 0));
}

TEST(ConversionHolder, OutSlotHandsOwnershipToTheCaller) {
  WideHolder holder;
  // A non-null start value shows that the call really writes the slot; the null case below relies
  // on the same trick.
  char16_t* out = reinterpret_cast<char16_t*>(1);
  NarrowToWide(holder, "abc", true, &out);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(u"abc", std::u16string(out));
  // With an out slot the holder keeps no pointer, so the caller must free the text itself.
  EXPECT_EQ(nullptr, holder.text);
  FreeConvertedText(out);

  NarrowHolder narrow;
  char* narrowOut = reinterpret_cast<char*>(1);
  WideToNarrow(narrow, nullptr, true, &narrowOut);
  EXPECT_EQ(nullptr, narrowOut);
  EXPECT_EQ(nullptr, narrow.text);
}

TEST(ConversionHolder, LongTextsConvertInFull) {
  // 5000 bytes plus "end" must give 5003 units, one per byte. Index 4999 is the last euro sign, so
  // a conversion cut short or shifted by one shows up.
  std::string big(5000, '\x80');
  big += "end";
  std::u16string wide = FromNarrow1252(big);
  ASSERT_EQ(big.size(), wide.size());
  EXPECT_EQ(u'\u20AC', wide[4999]);
  EXPECT_EQ(big, ToNarrow1252(wide));

  // Through the ANSI code page, whichever it is, ASCII survives both ways.
  std::string ascii(3000, 'q');
  WideHolder w;
  NarrowToWide(w, ascii.c_str(), false);
  ASSERT_NE(nullptr, w.text);
  NarrowHolder n;
  WideToNarrow(n, w.text, false);
  ASSERT_NE(nullptr, n.text);
  EXPECT_EQ(ascii, std::string(n.text));
}

// Runs os::Utf8ToUtf16 with `room` units of target space.
struct Utf8Result {
  // Where the routine stopped and why: `consumed` counts source bytes, `produced` holds the units
  // before the final target pointer.
  os::ConversionResult code;
  size_t consumed;
  std::u16string produced;
};

Utf8Result ToUtf16(const Bytes& in, size_t room, bool lenient = false) {
  // One unit more than the routine is told about. It holds '#', so a write past the end is seen,
  // and it keeps the buffer non-empty when `room` is 0.
  std::vector<char16_t> out(room + 1, u'#');
  const uint8_t* s = in.data();
  char16_t* t = out.data();
  os::ConversionResult r = os::Utf8ToUtf16(&s, in.data() + in.size(), &t, out.data() + room, lenient);
  EXPECT_EQ(u'#', out[room]) << "wrote past the target end";
  return {r, static_cast<size_t>(s - in.data()), std::u16string(out.data(), t)};
}

struct Utf16Result {
  os::ConversionResult code;
  size_t consumed;
  Bytes produced;
};

// Mirror of ToUtf16: `room` counts bytes here, `consumed` counts UTF-16 units, and 0xEE is the
// guard value.
Utf16Result ToUtf8(const std::u16string& in, size_t room, bool lenient = false) {
  Bytes out(room + 1, 0xEE);
  const char16_t* s = in.data();
  uint8_t* t = out.data();
  os::ConversionResult r = os::Utf16ToUtf8(&s, in.data() + in.size(), &t, out.data() + room, lenient);
  EXPECT_EQ(0xEE, out[room]) << "wrote past the target end";
  return {r, static_cast<size_t>(s - in.data()), Bytes(out.data(), t)};
}

struct Utf8Case {
  const char* name;
  Bytes in;
  bool lenient;
  os::ConversionResult code;
  size_t consumed;
  std::u16string produced;
};

class Utf8ToUtf16Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Cases, CodeAndPositions) {
  const Utf8Case& c = GetParam();
  // Room for 16 units exceeds the longest row's output of 5, so a full target can't hide the code
  // under test.
  Utf8Result r = ToUtf16(c.in, 16, c.lenient);
  EXPECT_EQ(c.code, r.code);
  EXPECT_EQ(c.consumed, r.consumed);
  EXPECT_EQ(c.produced, r.produced);
}

// On failure `consumed` stays at the start of the bad character: 'a', E0 80 80 stops at 1. A
// missing tail is reported before the sequence is judged, so F8 88 is exhausted while the complete
// five-byte form is illegal. F4 90 80 80 would be 0x110000, one above the last code point. ED A0
// 80 is 0xD800, accepted in lenient mode alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Cases,
    ::testing::Values(
        Utf8Case{"TwoByte", {0xC3, 0xA9}, false, os::kConversionOk, 2, u"\u00E9"},
        Utf8Case{"Empty", {}, false, os::kConversionOk, 0, u""},
        Utf8Case{"AllLengths",
                 {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
                 false,
                 os::kConversionOk,
                 10,
                 u"a\u00E9\u20AC\U0001F600"},
        Utf8Case{"CutLead", {0xC3}, false, os::kSourceExhausted, 0, u""},
        Utf8Case{"CutAfterText", {'x', 0xE2, 0x82}, false, os::kSourceExhausted, 1, u"x"},
        Utf8Case{"CutFiveByteLead", {0xF8, 0x88}, false, os::kSourceExhausted, 0, u""},
        Utf8Case{"Overlong", {0xC0, 0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"OverlongThree", {'a', 0xE0, 0x80, 0x80}, false, os::kSourceIllegal, 1, u"a"},
        Utf8Case{"OverlongFour", {0xF0, 0x80, 0x80, 0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"AboveMax", {0xF4, 0x90, 0x80, 0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"LeadAboveF4", {0xF5, 0x80, 0x80, 0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"FiveByte", {0xF8, 0x88, 0x80, 0x80, 0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"LoneTrail", {0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"BadTrail", {0xC3, 0x41}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"SurrogateStrict", {0xED, 0xA0, 0x80}, false, os::kSourceIllegal, 0, u""},
        Utf8Case{"SurrogateLenient", {0xED, 0xA0, 0x80}, true, os::kConversionOk, 3, std::u16string(1, 0xD800)},
        Utf8Case{"LastCodePoint", {0xF4, 0x8F, 0xBF, 0xBF}, false, os::kConversionOk, 4, u"\U0010FFFF"}),
    [](const ::testing::TestParamInfo<Utf8Case>& param) { return std::string(param.param.name); });

// A full target must leave both pointers before the character that didn't fit, so that a caller
// can go on from there with more room.
TEST(Utf8ToUtf16, FullTargetStopsBeforeTheCharacter) {
  Utf8Result r = ToUtf16({'a', 'b', 0xC3, 0xA9}, 2);
  EXPECT_EQ(os::kTargetExhausted, r.code);
  EXPECT_EQ(2u, r.consumed);
  EXPECT_EQ(u"ab", r.produced);

  // A pair needs two units; one left is not enough.
  r = ToUtf16({'a', 0xF0, 0x9F, 0x98, 0x80}, 2);
  EXPECT_EQ(os::kTargetExhausted, r.code);
  EXPECT_EQ(1u, r.consumed);
  EXPECT_EQ(u"a", r.produced);

  r = ToUtf16({'a'}, 0);
  EXPECT_EQ(os::kTargetExhausted, r.code);
  EXPECT_EQ(0u, r.consumed);
}

TEST(Utf8ToUtf16, EveryTruncationStopsAtACharacterBoundary) {
  const Bytes text = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'};
  const std::u16string full = u"a\u00E9\u20AC\U0001F600z";
  const size_t boundaries[] = {0, 1, 3, 6, 10, 11};  // byte offsets of whole characters
  const size_t units[] = {0, 1, 2, 3, 5, 6};
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Result r = ToUtf16(Bytes(text.begin(), text.begin() + cut), 16);
    // Finds the last whole character within the cut. For cut 5 the boundary is 3 and k is 2, so
    // two units are expected and the code is exhausted; at cut 6 the euro sign is complete and the
    // code is OK. The last emoji byte raises the units from 3 to 5.
    size_t k = 0;
    while (k + 1 < std::size(boundaries) && boundaries[k + 1] <= cut) ++k;
    EXPECT_EQ(boundaries[k] == cut ? os::kConversionOk : os::kSourceExhausted, r.code) << cut;
    EXPECT_EQ(boundaries[k], r.consumed) << cut;
    EXPECT_EQ(full.substr(0, units[k]), r.produced) << cut;
  }
}

TEST(Utf16ToUtf8, EncodesEveryLength) {
  Utf16Result r = ToUtf8(u"a\u00E9\u20AC\U0001F600", 16);
  EXPECT_EQ(os::kConversionOk, r.code);
  EXPECT_EQ(5u, r.consumed);
  EXPECT_EQ((Bytes{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}), r.produced);

  // The pair fills the four bytes exactly; a target that ends up full is still a success.
  r = ToUtf8(std::u16string{0xD83D, 0xDE00}, 4);
  EXPECT_EQ(os::kConversionOk, r.code);
  EXPECT_EQ((Bytes{0xF0, 0x9F, 0x98, 0x80}), r.produced);
}

// Lenient mode writes a lone surrogate as three bytes, like any other unit of that size: 0xD83D
// becomes ED A0 BD. The exception for a final unit covers high surrogates; a lone low one is
// illegal in strict mode even at the end.
TEST(Utf16ToUtf8, LoneSurrogates) {
  // A high surrogate before a non-surrogate: illegal unless lenient.
  Utf16Result r = ToUtf8(std::u16string{'x', 0xD83D, 'A'}, 16);
  EXPECT_EQ(os::kSourceIllegal, r.code);
  EXPECT_EQ(1u, r.consumed);
  EXPECT_EQ(Bytes{'x'}, r.produced);
  r = ToUtf8(std::u16string{0xD83D, 'A'}, 16, true);
  EXPECT_EQ(os::kConversionOk, r.code);
  EXPECT_EQ((Bytes{0xED, 0xA0, 0xBD, 'A'}), r.produced);

  // A high surrogate as the last unit is encoded by itself, strict or not.
  r = ToUtf8(std::u16string{'x', 0xD83D}, 16);
  EXPECT_EQ(os::kConversionOk, r.code);
  EXPECT_EQ(2u, r.consumed);
  EXPECT_EQ((Bytes{'x', 0xED, 0xA0, 0xBD}), r.produced);

  r = ToUtf8(std::u16string{0xDE00}, 16);
  EXPECT_EQ(os::kSourceIllegal, r.code);
  EXPECT_EQ(0u, r.consumed);
  r = ToUtf8(std::u16string{0xDE00}, 16, true);
  EXPECT_EQ(os::kConversionOk, r.code);
  EXPECT_EQ((Bytes{0xED, 0xB8, 0x80}), r.produced);
}

TEST(Utf16ToUtf8, FullTargetWritesNothingOfTheCharacter) {
  // The pair needs four bytes, so room for 0 to 3 must leave source and target untouched, with no
  // partial sequence written.
  for (size_t room = 0; room < 4; ++room) {
    Utf16Result r = ToUtf8(std::u16string{0xD83D, 0xDE00}, room);
    EXPECT_EQ(os::kTargetExhausted, r.code) << room;
    EXPECT_EQ(0u, r.consumed) << room;
    EXPECT_TRUE(r.produced.empty()) << room;
  }
  // Here 'a' fits and leaves two bytes free, one short of what the euro sign needs.
  Utf16Result r = ToUtf8(u"a\u20AC", 3);
  EXPECT_EQ(os::kTargetExhausted, r.code);
  EXPECT_EQ(1u, r.consumed);
  EXPECT_EQ(Bytes{'a'}, r.produced);
}

}  // namespace
