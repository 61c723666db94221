/*
 * Checks that a BlobHolder owns a copy of the bytes last set and reports null and size 0 when
 * empty, and that BytesToHexText appends hex digits to a string.
 */
#include "db/blob_holder.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BlobHolder, StartsEmptyAndCopiesWhatItIsGiven) {
  BlobHolder blob;
  EXPECT_EQ(blob.Data(), nullptr);
  EXPECT_EQ(blob.Size(), 0);

  std::vector<uint8_t> bytes = {1, 2, 3};
  blob.Set(bytes.data(), 3);
  bytes[0] = 9;  // the holder keeps its own copy
  // ASSERT stops the test here, since the vector built below would read through a null pointer.
  ASSERT_NE(blob.Data(), nullptr);
  EXPECT_EQ(blob.Size(), 3);
  EXPECT_EQ(std::vector<uint8_t>(blob.Data(), blob.Data() + 3), (std::vector<uint8_t>{1, 2, 3}));

  // The pointer is still valid, so the size alone, zero or negative, must clear the earlier three
  // bytes.
  blob.Set(bytes.data(), 0);
  EXPECT_EQ(blob.Data(), nullptr);
  EXPECT_EQ(blob.Size(), 0);
  blob.Set(bytes.data(), -5);
  EXPECT_EQ(blob.Data(), nullptr);
  EXPECT_EQ(blob.Size(), 0);
}

// A holder used row after row: each content is exactly the last one given,
// shorter or longer than before, and empty in between.
TEST(BlobHolder, ReusedHolderHoldsExactlyTheLastContent) {
  BlobHolder blob;
  const std::vector<std::vector<uint8_t>> contents = {{1, 2, 3, 4}, {5, 6}, {}, {7}, {8, 9, 10, 11, 12, 13}, {14, 15}};
  for (const auto& content : contents) {
    // For the empty entry, data() may be null, passed with size 0.
    blob.Set(content.data(), static_cast<int32_t>(content.size()));
    EXPECT_EQ(blob.Size(), static_cast<int32_t>(content.size()));
    if (content.empty()) {
      EXPECT_EQ(blob.Data(), nullptr);
    } else {
      ASSERT_NE(blob.Data(), nullptr);
      EXPECT_EQ(std::vector<uint8_t>(blob.Data(), blob.Data() + blob.Size()), content);
    }
  }
}

TEST(BytesToHexText, AppendsUpperCaseDigitsWithOptionalPrefix) {
  const uint8_t bytes[] = {0x01, 0xAB, 0x00, 0xF0};
  struct Case {
    int32_t count;
    bool prefix;
    const char* expected;
  } cases[] = {
      {2, true, "keep0x01AB"}, {2, false, "keep01AB"}, {0, true, "keep0x"}, {0, false, "keep"}, {4, true, "keep0x01AB00F0"},
  };
  for (const Case& c : cases) {
    // Starting non-empty exposes overwriting: two bytes with prefix give "keep0x01AB", and a zero
    // count still adds "0x".
    std::string out = "keep";
    BytesToHexText(bytes, c.count, c.prefix, &out);
    EXPECT_EQ(out, c.expected) << c.count << " " << c.prefix;
  }
}
