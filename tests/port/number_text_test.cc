/*
 * Runs one table of values through the decimal and hex writers, into a raw buffer and appended to
 * narrow and wide strings, and checks each against the expected digits. A second test covers byte
 * arrays, which come out in memory order, two digits a byte.
 */
#include "port/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Each form writes exactly its digits: a byte past the returned end stays as
// it was.
TEST(NumberText, WritesDigitsZeroPaddedToTheWidth) {
  struct Case {
    uint64_t value;
    int width;
    const char* decimal;
    const char* hex;
  };
  const Case cases[] = {
      {0, 0, "0", "0"},
      {0, 5, "00000", "00000"},
      {7, 2, "07", "07"},
      {40000, 5, "40000", "09C40"},
      {123456, 5, "123456", "1E240"},  // wider than the width: nothing cut
      {0xABCDEF, 0, "11259375", "ABCDEF"},
      {UINT32_MAX, 2, "4294967295", "FFFFFFFF"},
      {UINT64_MAX, 0, "18446744073709551615", "FFFFFFFFFFFFFFFF"},
      {255, 24, "000000000000000000000255", "0000000000000000000000FF"},  // past the most digits
  };
  for (const Case& c : cases) {
    char text[32];
    // With the buffer filled with '#', a terminator or stray digit after the end would show: {7,
    // 2} writes "07", and text[2] must still be '#'.
    std::memset(text, '#', sizeof text);
    char* end = os::PutDecimal(text, c.value, c.width);
    EXPECT_EQ(std::string(text, end), c.decimal) << c.value << " width " << c.width;
    EXPECT_EQ(*end, '#');
    std::memset(text, '#', sizeof text);
    end = os::PutHex(text, c.value, c.width);
    EXPECT_EQ(std::string(text, end), c.hex) << c.value << " width " << c.width;
    EXPECT_EQ(*end, '#');

    std::string appended = "x";
    os::AppendHex(appended, c.value, c.width);
    EXPECT_EQ(appended, std::string("x") + c.hex);
    std::u16string wide = u"x";
    os::AppendHex(wide, c.value, c.width);
    // The expected digits are ASCII, so widening them one by one gives the right UTF-16.
    EXPECT_EQ(wide, u"x" + std::u16string(c.hex, c.hex + std::strlen(c.hex)));
  }
}

TEST(NumberText, WritesTwoDigitsForEveryByte) {
  const uint8_t bytes[] = {0x0A, 0x1B, 0x00, 0xFF, 0x90};
  std::string out = "0x";
  os::AppendHexBytes(out, bytes, sizeof bytes);
  EXPECT_EQ(out, "0x0A1B00FF90");
  // A length of zero leaves the string as it was.
  os::AppendHexBytes(out, bytes, 0);
  EXPECT_EQ(out, "0x0A1B00FF90");
}

}  // namespace
