/*
 * Feeds byte strings to TagDataSet and checks the records kept, the values read back and the
 * messages logged. A field is a two-byte little-endian size, a one-byte tag id and then that many
 * value bytes, with nothing between fields. Tests that look at messages create their LogCapture
 * before the parse. The cases run from single fields through duplicates, reparsing and truncation
 * to a replay of stored files, which also go through ProcessLTEBackupRestoreDB.
 */
#include "tagdata/tag_data_set.h"

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/patch_record.h"
#include "tests/common/log_capture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Bytes = std::vector<uint8_t>;

bool Parse(TagDataSet& set, const Bytes& bytes) { return set.ParseTagData(bytes.data(), bytes.size()); }

TEST(TagDataSetTest, EmptyInputGivesEmptyContainer) {
  LogCapture log;
  TagDataSet set;
  // A null pointer is accepted when the size is zero.
  EXPECT_TRUE(set.ParseTagData(nullptr, 0));
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST(TagDataSetTest, ReadsNumbersAndStringsLittleEndian) {
  LogCapture log;
  TagDataSet set;
  // Two fields: size 4 with tag 1, then size 3 with tag 2. The zero byte inside the second value
  // must survive, so its length comes from the size field and not from a terminator.
  ASSERT_TRUE(Parse(set, {0x04, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x03, 0x00, 0x02, 'a', 0x00, 'b'}));
  uint32_t number = 0;
  EXPECT_TRUE(set.GetTagULong(1, &number));
  EXPECT_EQ(number, 0x0D0C0B0Au);
  EXPECT_EQ(number, 218893066u);
  std::string text;
  EXPECT_TRUE(set.GetTagString(2, &text));
  EXPECT_EQ(text, std::string("a\0b", 3));
  EXPECT_FALSE(set.GetTagULong(2, &number));  // three bytes, not four
  EXPECT_FALSE(set.HasTag(3));
  EXPECT_FALSE(set.GetTagString(3, &text));
  EXPECT_FALSE(set.GetTagULong(3, &number));
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST(TagDataSetTest, EmptyValueIsARecord) {
  TagDataSet set;
  ASSERT_TRUE(Parse(set, {0x00, 0x00, 0x05}));
  std::string text = "stale";
  // The record exists with no bytes, so the string getter succeeds and overwrites "stale" with an
  // empty text. The number getter needs four bytes; it fails and leaves the 7 alone.
  EXPECT_TRUE(set.GetTagString(5, &text));
  EXPECT_EQ(text, "");
  uint32_t number = 7;
  EXPECT_FALSE(set.GetTagULong(5, &number));
  EXPECT_EQ(number, 7u);
}

TEST(TagDataSetTest, LargestValueFits) {
  // 0xFFFF is the largest size two bytes can state, 65535, and three header bytes come before the
  // value. Dropping one byte below leaves the value one short, which fails the parse.
  Bytes bytes = {0xFF, 0xFF, 0x09};
  bytes.resize(3 + 65535, 'x');
  TagDataSet set;
  ASSERT_TRUE(Parse(set, bytes));
  std::string text;
  ASSERT_TRUE(set.GetTagString(9, &text));
  EXPECT_EQ(text.size(), 65535u);
  bytes.pop_back();
  EXPECT_FALSE(Parse(set, bytes));
}

// One malformed input with the valid tag range, the single message it must log and the number of
// fields before the fault, which stay in the set.
struct FaultCase {
  const char* name;
  Bytes bytes;
  uint8_t minTag, maxTag;
  const char* message;
  size_t recordsKept;
};

TEST(TagDataSetTest, FramingFaultsAreLoggedInCheckOrder) {
  const FaultCase cases[] = {
      {"size field cut", {0x01}, 0, 0xFF, "Size field at index [0l] out of range [1l]", 0},
      {"tag id cut", {0x01, 0x00}, 0, 0xFF, "Tag ID at index [2l] out of range [2l]", 0},
      {"value cut", {0x02, 0x00, 0x01, 0xAA}, 0, 0xFF,
       "Tag ID [0x01] at index [3l], data size [2] out of range [4l]", 0},
      {"second size field cut", {0x00, 0x00, 0x01, 0x05}, 0, 0xFF, "Size field at index [3l] out of range [4l]", 1},
      {"tag above range", {0x00, 0x00, 0x01, 0x00, 0x00, 0x07}, 1, 6,
       "Tag ID [0x07] is out of the valid tag range [0x01] - [0x06]", 1},
      {"tag below range", {0x00, 0x00, 0x00}, 1, 6, "Tag ID [0x00] is out of the valid tag range [0x01] - [0x06]", 0},
      {"duplicate", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, 1, 6, "Tag ID [0x03] already exists.", 1},
      // A field that is a duplicate and too long is reported as a duplicate.
      {"duplicate before length", {0x00, 0x00, 0x03, 0x09, 0x00, 0x03}, 1, 6, "Tag ID [0x03] already exists.", 1},
      // Range before length, too.
      {"range before length", {0x09, 0x00, 0x08}, 1, 6, "Tag ID [0x08] is out of the valid tag range [0x01] - [0x06]",
       0},
  };
  // The index in a message is where the missing part should start. In "second size field cut" the
  // first field takes bytes 0 to 2, so the next size starts at 3 and needs two bytes, but the
  // input ends at 4. In "value cut" the value starts at 3 and its two bytes would end at 5, past
  // 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    TagDataSet set;
    // The limits have to be set before the parse, because that is where ids are checked against
    // them.
    set.SetMinTagId(c.minTag);
    set.SetMaxTagId(c.maxTag);
    EXPECT_FALSE(Parse(set, c.bytes));
    auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_EQ(lines[0].text, c.message);
    // A failed parse does not empty the set: records read before the fault remain.
    EXPECT_EQ(set.Count(), c.recordsKept);
  }
}

// Each parse starts from an empty set, both for lookups and for the duplicate check.
TEST(TagDataSetTest, ReparseReplacesRecords) {
  TagDataSet set;
  ASSERT_TRUE(Parse(set, {0x00, 0x00, 0x01}));
  ASSERT_TRUE(Parse(set, {0x00, 0x00, 0x02}));
  EXPECT_FALSE(set.HasTag(1));
  EXPECT_TRUE(set.HasTag(2));
  // The same tag twice across two parses is no duplicate.
  EXPECT_TRUE(Parse(set, {0x00, 0x00, 0x02}));
}

// Records past the first few are kept apart from them; every one must be
// found, and a shorter parse after a longer one must leave none behind.
TEST(TagDataSetTest, ManyRecordsAndShorterReparse) {
  Bytes many;
  for (uint8_t tag = 1; tag <= 20; ++tag) {
    // Values longer than a few bytes every third record.
    const size_t length = tag % 3 == 0 ? 40 : tag;
    // No length here exceeds 40, so the low size byte holds it and the high one is zero. Tags 3, 6
    // and so on up to 18 get 40 bytes, the others as many bytes as their id; each value repeats a
    // letter of its own, 'b' for tag 1 up to 'u' for tag 20.
    many.push_back(static_cast<uint8_t>(length));
    many.push_back(0x00);
    many.push_back(tag);
    many.insert(many.end(), length, static_cast<uint8_t>('a' + tag));
  }
  TagDataSet set;
  ASSERT_TRUE(Parse(set, many));
  EXPECT_EQ(set.Count(), 20u);
  for (uint8_t tag = 1; tag <= 20; ++tag) {
    std::string text;
    ASSERT_TRUE(set.GetTagString(tag, &text)) << int{tag};
    EXPECT_EQ(text, std::string(tag % 3 == 0 ? 40 : tag, static_cast<char>('a' + tag))) << int{tag};
    const uint8_t* value = nullptr;
    uint16_t length = 0;
    // The pointer form must give the same bytes as the string copy.
    ASSERT_TRUE(set.GetTagBytes(tag, &value, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), text);
  }
  // A duplicate among the later records is still one.
  Bytes duplicate = many;
  // The extra field is well formed and empty, so only its repeated id can make the parse fail; the
  // twenty records before it stay.
  duplicate.insert(duplicate.end(), {0x00, 0x00, 15});
  LogCapture log;
  EXPECT_FALSE(Parse(set, duplicate));
  EXPECT_THAT(log.Texts(), ElementsAre("Tag ID [0x0f] already exists."));
  EXPECT_EQ(set.Count(), 20u);

  // Tag 3 had 40 bytes before and must now read as one, while 0x19 was not in the longer input at
  // all.
  ASSERT_TRUE(Parse(set, {0x01, 0x00, 0x03, 'z', 0x00, 0x00, 0x19}));
  EXPECT_EQ(set.Count(), 2u);
  std::string text;
  ASSERT_TRUE(set.GetTagString(3, &text));
  EXPECT_EQ(text, "z");
  const uint8_t* value = nullptr;
  // Starting at 7 shows that the call writes the length: an empty record is found, with a null
  // pointer and length 0.
  uint16_t length = 7;
  ASSERT_TRUE(set.GetTagBytes(0x19, &value, &length));
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(length, 0u);
  for (uint8_t tag = 1; tag <= 20; ++tag) {
    if (tag != 3) {
      EXPECT_FALSE(set.HasTag(tag)) << int{tag};
    }
  }
  EXPECT_FALSE(set.GetTagBytes(1, &value, &length));
}

// Ids are told apart over their whole range, at both ends of every 64 of
// them, and a duplicate of the highest is still one.
TEST(TagDataSetTest, IdsAcrossTheWholeRange) {
  const uint8_t ids[] = {0, 63, 64, 127, 128, 191, 192, 255};
  Bytes bytes;
  // XOR with 0x5A gives each id a value of its own, 0x5A for 0 and 0xA5 for 255, so a record
  // returned for the wrong id would show.
  for (uint8_t id : ids) bytes.insert(bytes.end(), {0x01, 0x00, id, static_cast<uint8_t>(id ^ 0x5A)});
  TagDataSet set;
  ASSERT_TRUE(Parse(set, bytes));
  for (uint8_t id : ids) {
    std::string value;
    ASSERT_TRUE(set.GetTagString(id, &value)) << int{id};
    EXPECT_EQ(value, std::string(1, static_cast<char>(id ^ 0x5A))) << int{id};
    // Flipping the lowest bit gives a neighbour that is not in the list, such as 62 for 63 and 65
    // for 64.
    EXPECT_FALSE(set.HasTag(static_cast<uint8_t>(id ^ 1))) << int{id};
  }
  bytes.insert(bytes.end(), {0x00, 0x00, 255});
  LogCapture log;
  EXPECT_FALSE(Parse(set, bytes));
  EXPECT_THAT(log.Texts(), ElementsAre("Tag ID [0xff] already exists."));
}

// Every prefix of a well-formed string either parses (at a field boundary)
// or fails with exactly one message, and never reads past its end.
TEST(TagDataSetTest, EveryTruncationFailsCleanlyExceptAtFieldEnds) {
  const Bytes full = {0x07, 0x00, 0x01, '4', '.', '2', '.', '2', '.', '1', 0x04, 0x00, 0x02, 0x01, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x03, 0x04, 0x00, 0x06, 0xC8, 0x00, 0x00, 0x00};
  // The fields take 3+7, 3+4, 3+0 and 3+4 bytes, so they end at 10, 17, 20 and 27. A cut at one of
  // these, or at 0, leaves only whole fields.
  const std::vector<size_t> boundaries = {0, 10, 17, 20, full.size()};
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    LogCapture log;
    TagDataSet set;
    set.SetMinTagId(1);
    set.SetMaxTagId(6);
    // A heap copy of exactly n bytes lets the address checker catch over-reads.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
    std::copy(full.begin(), full.begin() + n, copy.get());
    const bool ok = set.ParseTagData(copy.get(), static_cast<uint32_t>(n));
    const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
    EXPECT_EQ(ok, atBoundary);
    EXPECT_EQ(log.Take().size(), ok ? 0u : 1u);
  }
}

// Binary mode keeps the bytes unchanged; a file that cannot be opened gives an empty vector.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inputs that once broke the decoder stay decodable without fault.
TEST(TagDataSetTest, RegressionInputsReplay) {
  const std::string dir = std::string(QUORLEN_SOURCE_DIR) + "/tests/tagdata/regressions";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  int replayed = 0;
  LogCapture log;
  while (dirent* entry = readdir(d)) {
    // Skips "." and ".." along with hidden files.
    if (entry->d_name[0] == '.') continue;
    const Bytes bytes = ReadFile(dir + "/" + entry->d_name);
    TagDataSet set;
    set.SetMinTagId(1);
    set.SetMaxTagId(6);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const bool parsed = set.ParseTagData(copy.get(), static_cast<uint32_t>(bytes.size()));
    size_t covered = 0;
    for (int tag = 0; tag <= 0xFF; ++tag) {
      std::string value;
      // A record accounts for its value and three header bytes. Ids are unique within a set, so
      // the sum over all of them is the number of input bytes the accepted fields took.
      if (set.GetTagString(static_cast<uint8_t>(tag), &value)) covered += value.size() + 3;
    }
    // Accepted fields tile the input exactly on success and a strict prefix on failure.
    if (parsed) {
      EXPECT_EQ(covered, bytes.size()) << entry->d_name;
    } else {
      EXPECT_LT(covered, bytes.size()) << entry->d_name;
    }
    LteBackupRestoreRecord record;
    // No result is checked here; the call only has to return without a fault on the same bytes.
    ProcessLTEBackupRestoreDB(copy.get(), static_cast<int32_t>(bytes.size()), &record);
    ++replayed;
  }
  closedir(d);
  // Without this an empty directory would pass with nothing replayed.
  EXPECT_GT(replayed, 0);
}

}  // namespace
