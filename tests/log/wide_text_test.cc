#include "log/wide_text.h"
#include "log/plain_print.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/text_conversion.h"

// Formats are passed through on purpose: each case is printed by WideText
// and by vsnprintf from the same arguments.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

struct Printed {
  std::string text;
  int result;
};

Printed ByWideText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WideText text;
  const int r = text.FormatV(format, args);
  va_end(args);
  return {WideToAnsi(text.Str()), r};
}

// The plain printer's result; -2 when it refuses the format.
int ByPlainPrinter(const char* format, ...) {
  char buf[WideText::kFormatLimit];
  va_list args;
  va_start(args, format);
  const int r = PrintPlain(buf, sizeof buf, format, args);
  va_end(args);
  return r;
}

Printed ByPrintf(const char* format, ...) {
  char buf[WideText::kFormatLimit];
  va_list args;
  va_start(args, format);
  int r = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (r >= static_cast<int>(sizeof buf)) r = -1;
  return {buf, r};
}

// The log call's formats print as printf prints them, whichever way they are
// printed: the common ones by hand, the rest by vsnprintf.
TEST(WideTextFormatTest, PrintsAsPrintfDoes) {
  const char* none = nullptr;
  const std::string longText(1500, 'h');
  const std::string nearLimit(1015, 'n');
#define SAME_AS_PRINTF(...)                                          \
  do {                                                               \
    const Printed ours = ByWideText(__VA_ARGS__);                    \
    const Printed theirs = ByPrintf(__VA_ARGS__);                    \
    EXPECT_EQ(theirs.text, ours.text) << #__VA_ARGS__;               \
    EXPECT_EQ(theirs.result, ours.result) << #__VA_ARGS__;           \
  } while (0)
  SAME_AS_PRINTF("plain text, no conversions");
  SAME_AS_PRINTF("");
  SAME_AS_PRINTF("'Calendar DB Patch' DB found for [%d] [%s]", 42, "user42@bench.example");
  SAME_AS_PRINTF("%d %i %d %i", INT_MIN, INT_MAX, 0, -7);
  SAME_AS_PRINTF("%u %u", 0u, UINT_MAX);
  SAME_AS_PRINTF("%ld %li %lu %lu", LONG_MIN, LONG_MAX, 0ul, ULONG_MAX);
  SAME_AS_PRINTF("100%% of [%s]%%", "x");
  SAME_AS_PRINTF("null: [%s]", none);
  SAME_AS_PRINTF("%s", longText.c_str());
  SAME_AS_PRINTF("%s[%d]%s", nearLimit.c_str(), 123456789, "tail");
  SAME_AS_PRINTF("%s%d", nearLimit.c_str(), -1234567);
  // Flags, widths and other letters go to vsnprintf.
  SAME_AS_PRINTF("%5d|%-4s|%X|%02d|%c|%lld|%.2s", 7, "ab", 0xBEEFu, 3, 'q', LLONG_MIN, "xyz");
  SAME_AS_PRINTF("%s %5s", "mixed", "w");
#undef SAME_AS_PRINTF
  // Only the plain formats are printed by hand; the rest are refused.
  EXPECT_NE(-2, ByPlainPrinter("%s[%d]%s", nearLimit.c_str(), 123456789, "tail"));
  EXPECT_NE(-2, ByPlainPrinter("%ld %li %lu %%", -1L, 2L, 3ul));
  EXPECT_EQ(-2, ByPlainPrinter("%s %5s", "mixed", "w"));
  EXPECT_EQ(-2, ByPlainPrinter("%c", 'q'));
}

// An ASCII format as the wide formatter and as the C library's wide printf
// take it.
std::u16string AsUtf16(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }
std::wstring AsWide(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

std::u16string ByFormatW(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WideText text;
  text.FormatWV(AsUtf16(format).c_str(), args);
  va_end(args);
  return text.Str();
}

std::u16string ByVswprintf(const char* format, ...) {
  wchar_t buf[WideText::kFormatLimit];
  va_list args;
  va_start(args, format);
  const int n = vswprintf(buf, WideText::kFormatLimit, AsWide(format).c_str(), args);
  va_end(args);
  std::u16string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(buf[i]));
  return out;
}

// The wide formatter reads each argument as the type its length letter
// names (size_t, intmax_t, ptrdiff_t are wider than long on 64-bit Windows),
// gives %c its width, and prints numbers whole however wide the field: as
// the C library's own wide printf does.
TEST(WideTextFormatTest, WideFormatsPrintAsVswprintfDoes) {
  const size_t big = static_cast<size_t>(-1);
  const intmax_t most = INTMAX_MIN;
  const ptrdiff_t gap = PTRDIFF_MIN;
#define SAME_AS_VSWPRINTF(...) EXPECT_EQ(ByVswprintf(__VA_ARGS__), ByFormatW(__VA_ARGS__)) << #__VA_ARGS__
  SAME_AS_VSWPRINTF("%zu|%zx|%zd", big, big, static_cast<ptrdiff_t>(-5));
  SAME_AS_VSWPRINTF("%jd|%ju", most, static_cast<uintmax_t>(UINTMAX_MAX));
  SAME_AS_VSWPRINTF("%td|%tx", gap, static_cast<ptrdiff_t>(255));
  SAME_AS_VSWPRINTF("[%5c][%-5c][%c]", 'a', 'b', 'c');
  SAME_AS_VSWPRINTF("%600d|", 42);
  SAME_AS_VSWPRINTF("%.600u|", 7u);
  SAME_AS_VSWPRINTF("%*d|%-*d|", 9, -3, 6, 12);
  SAME_AS_VSWPRINTF("%#x %#o %+d % d %05d", 255u, 8u, 5, 6, -42);
  SAME_AS_VSWPRINTF("%lld %llu %ld %hd %hhd", LLONG_MIN, ULLONG_MAX, LONG_MAX, 70000, 300);
  SAME_AS_VSWPRINTF("%.3f %e %g %10.2f", 3.14159, 12345.678, 0.0001, -2.5);
#undef SAME_AS_VSWPRINTF
}

// A text once found free of controls is looked at again after any change.
TEST(WideTextEscapeTest, ChangesAfterAPlainFormatAreEscaped) {
  WideText text;
  text.Format("plain %d", 1);
  text.Append(u"\x01");
  text.EscapeControls();
  EXPECT_EQ(u"plain 1\\x01", text.Str());

  WideText copied;
  copied.Format("%s", "plain");
  WideText assigned = copied;
  assigned.Assign(u"line\u2028break");
  assigned.EscapeControls();
  EXPECT_EQ(u"line\\u2028break", assigned.Str());
  copied.Append(u"\u0085");
  copied.EscapeControls();
  EXPECT_EQ(u"plain\\x85", copied.Str());

  WideText formatted;
  formatted.Format("%s", "plain");
  formatted.FormatW(u"%s", u"tab\there\u2029");
  formatted.EscapeControls();
  EXPECT_EQ(u"tab\there\\u2029", formatted.Str());
}

// A plain print of printable ASCII is kept narrow until asked for wide: every
// reading, a trim, a copy and a later change must see the same text.
TEST(WideTextNarrowTest, NarrowKeptPrintReadsTheSameEveryWay) {
  WideText text;
  text.Format("  %s [%d]\t ", "user", 42);
  ASSERT_NE(nullptr, text.PrintableNarrow());
  EXPECT_EQ(13u, text.Length());
  EXPECT_FALSE(text.Empty());
  text.Trim(true, true);
  EXPECT_EQ(9u, text.Length());
  EXPECT_STREQ("user [42]", text.Narrow());

  WideText copy = text;
  EXPECT_EQ(u"user [42]", copy.Str());
  EXPECT_EQ(std::u16string(u"user [42]"), copy.Wide());
  copy.Append(u"\u00e9");
  EXPECT_EQ(nullptr, copy.PrintableNarrow());
  EXPECT_EQ(u"user [42]\u00e9", copy.Str());
  EXPECT_EQ(u"user [42]", text.Str());

  WideText blank;
  blank.Format("%s", "   ");
  blank.Trim(false, true);
  EXPECT_TRUE(blank.Empty());
  EXPECT_EQ(u"", blank.Str());
  // Text outside ASCII is widened at once, as before.
  WideText accented;
  accented.Format("%s", "caf\xc3\xa9");
  EXPECT_EQ(nullptr, accented.PrintableNarrow());
}

// A plain print goes over the text's last one: each format of one text, in
// turn, must read as printf's alone, whether it is shorter (no tail of the
// last text), longer than any before, cut at the limit, or of another kind.
TEST(WideTextFormatTest, ReformattingOneTextKeepsOnlyTheLatestPrint) {
  const std::string longLiteral(1100, 'L');
  const std::string nearLimit(1000, 'n');
  const std::string a600(600, 'a');
  const std::string digits = "0123456789012345678901";
  struct Case {
    std::string format;
    std::string arg;
    std::string expected;
    int result;
  };
  const Case cases[] = {
      {"first %s line", "long", "first long line", 15},
      {"%s", "ab", "ab", 2},
      {"grows past its room: %s", "abcdefghijklmnopqrstuvwxyz", "grows past its room: abcdefghijklmnopqrstuvwxyz", 47},
      {"%s", a600, a600, 600},
      {longLiteral, "", longLiteral.substr(0, 1023), -1},
      {nearLimit + "%s tail", digits, (nearLimit + digits + " tail").substr(0, 1023), -1},
      {nearLimit + "%s", digits, nearLimit + digits, 1022},
      {"tab\t%s\x01", "x", "tab\tx\x01", 6},
      {"%s", "", "", 0},
      {"short %s", "again", "short again", 11},
  };
  WideText text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.substr(0, 40));
    EXPECT_EQ(c.result, text.Format(c.format.c_str(), c.arg.c_str()));
    EXPECT_EQ(c.expected, text.Narrow());
    EXPECT_EQ(c.expected.size(), text.Length());
  }
  // A format the plain printer leaves to the C library, and a plain one after it.
  text.Format("%s", longLiteral.c_str());
  EXPECT_EQ(14, text.Format("%x not plain", 0xBEEFu));
  EXPECT_STREQ("beef not plain", text.Narrow());
  EXPECT_EQ(3, text.Format("%d", 123));
  EXPECT_STREQ("123", text.Narrow());
}

}  // namespace
