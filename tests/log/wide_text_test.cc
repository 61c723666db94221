#include "log/wide_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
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

}  // namespace
