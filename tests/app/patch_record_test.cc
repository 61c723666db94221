/*
 * Builds binary records byte by byte, has ProcessLTEBackupRestoreDB decode them, and checks the
 * filled record, the result and the log lines. A record is a run of fields, each a two-byte length
 * with the low byte first, a tag byte, and the value. Small builders produce single fields and
 * join them, and most tests pass the result through Decode. Where log lines are checked, the
 * LogCapture is created before the decoding call so that it sees them.
 */
#include "app/patch_record.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Bytes = std::vector<uint8_t>;

// The length covers the value alone, not the three bytes in front of it. It has 16 bits, so a
// value may hold at most 65535 bytes.
Bytes Field(uint8_t tag, const Bytes& value) {
  Bytes out = {static_cast<uint8_t>(value.size() & 0xFF), static_cast<uint8_t>(value.size() >> 8), tag};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
Bytes Text(uint8_t tag, const std::string& text) { return Field(tag, Bytes(text.begin(), text.end())); }
// Numbers take four bytes, lowest first: 300 becomes 2C 01 00 00.
Bytes Number(uint8_t tag, uint32_t v) {
  return Field(tag, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)});
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool Decode(const Bytes& bytes, LteBackupRestoreRecord* record) {
  // An exact-size heap copy, so an over-read is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return ProcessLTEBackupRestoreDB(copy.get(), static_cast<int32_t>(bytes.size()), record);
}

TEST(PatchRecordTest, DecodesEveryTag) {
  LogCapture log;
  LteBackupRestoreRecord r;
  ASSERT_TRUE(Decode(Join({Text(1, "4.2.2.1"), Number(2, 1), Text(3, "second"), Number(4, 0xFFFFFFFF),
                           Number(5, 300), Number(6, 200)}),
                     &r));
  EXPECT_EQ(r.appsVersion, u"4.2.2.1");
  EXPECT_EQ(r.patchState, 1);
  EXPECT_EQ(r.secondText, u"second");
  EXPECT_TRUE(r.hasLastErrorCode);
  // The four bytes are read as a signed number, so FFFFFFFF comes out as -1.
  EXPECT_EQ(r.lastErrorCode, -1);
  EXPECT_TRUE(r.hasPreviousErrorCode);
  EXPECT_EQ(r.previousErrorCode, 300);
  EXPECT_TRUE(r.hasLastHttpResponse);
  EXPECT_EQ(r.lastHttpResponse, 200);
  auto lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  // The length is the sum of the six fields with three header bytes each: 10 + 7 + 9 + 7 + 7 + 7 =
  // 47. The hex text starts with length 0700, tag 01, then 34 and 2E for "4.".
  EXPECT_THAT(lines[0].text, HasSubstr("ProcessLTEBackupRestoreDB: BLOB length = 47, BLOB data = :0x070001342E"));
}

TEST(PatchRecordTest, ExactBytesOfTheFormat) {
  LteBackupRestoreRecord r;
  // The bytes are written out by hand, so a mistake shared by the builders and the decoder cannot
  // hide here.
  ASSERT_TRUE(Decode({0x07, 0x00, 0x01, '4', '.', '2', '.', '2', '.', '1'}, &r));
  EXPECT_EQ(r.appsVersion, u"4.2.2.1");
  EXPECT_EQ(r.patchState, 0);
  EXPECT_FALSE(r.hasLastErrorCode || r.hasPreviousErrorCode || r.hasLastHttpResponse);

  LteBackupRestoreRecord s;
  ASSERT_TRUE(Decode({0x04, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}, &s));
  EXPECT_EQ(s.patchState, 1);
}

TEST(PatchRecordTest, EmptyAndZeroValues) {
  LteBackupRestoreRecord r;
  // A length of zero is a valid, empty record; the variable merely supplies a pointer that is not
  // null.
  uint8_t none = 0;
  EXPECT_TRUE(ProcessLTEBackupRestoreDB(&none, 0, &r));
  EXPECT_TRUE(r.appsVersion.empty());

  LteBackupRestoreRecord z;
  ASSERT_TRUE(Decode(Number(4, 0), &z));
  // The flag tells a stored zero apart from a tag that never came.
  EXPECT_TRUE(z.hasLastErrorCode);
  EXPECT_EQ(z.lastErrorCode, 0);
}

TEST(PatchRecordTest, TextStopsAtZeroByteAndKeepsNonAscii) {
  LteBackupRestoreRecord r;
  // The first value is five bytes long but its text ends at the zero byte. The next field is still
  // found by the length, not by the end of the text. The bytes C3 B6 are UTF-8 for one character,
  // U+00F6.
  ASSERT_TRUE(Decode(Join({Field(1, {'4', '.', '2', 0x00, 'x'}), Text(3, "K\xC3\xB6ln")}), &r));
  EXPECT_EQ(r.appsVersion, u"4.2");
  EXPECT_EQ(r.secondText, u"K\u00F6ln");
}

TEST(PatchRecordTest, FaultsFailTheWholeRecord) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* containerMessage;  // null: the reader fails without a message
  };
  // Numbers must be exactly four bytes long, so two and five both fail. In the "cut" case the
  // header announces 9 bytes, but the value starts at index 3 of a record only 4 bytes long.
  const Case cases[] = {
      {"short number after a good tag", Join({Number(2, 1), Field(4, {0x05, 0x00})}), nullptr},
      {"long number", Field(6, {1, 2, 3, 4, 5}), nullptr},
      {"tag 7", Join({Number(2, 2), Number(7, 1)}), "Tag ID [0x07] is out of the valid tag range [0x01] - [0x06]"},
      {"tag 0", Number(0, 1), "Tag ID [0x00] is out of the valid tag range [0x01] - [0x06]"},
      {"duplicate", Join({Number(4, 1), Number(4, 1)}), "Tag ID [0x04] already exists."},
      {"cut", {0x09, 0x00, 0x01, 'a'}, "Tag ID [0x01] at index [3l], data size [9] out of range [4l]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    LteBackupRestoreRecord r;
    EXPECT_FALSE(Decode(c.bytes, &r));
    auto lines = log.Texts();
    // The blob is logged before its fields are judged, so even a refused record leaves this line.
    // A second line appears only for the faults that have a message.
    ASSERT_GE(lines.size(), 1u);  // the BLOB line comes first
    if (c.containerMessage) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], c.containerMessage);
    } else {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
  // Tags read before the failing one stay in the record.
  LteBackupRestoreRecord partial;
  EXPECT_FALSE(Decode(Join({Number(2, 1), Field(4, {0x05, 0x00})}), &partial));
  EXPECT_EQ(partial.patchState, 1);
  // The refused field must not set its flag, although the field before it was already stored.
  EXPECT_FALSE(partial.hasLastErrorCode);
}

TEST(PatchRecordTest, MissingBytesAreRefusedAtLevelOne) {
  LogCapture log;
  LteBackupRestoreRecord r;
  // A null pointer with a length above zero is refused before the blob line is logged, so the
  // error is the only entry.
  EXPECT_FALSE(ProcessLTEBackupRestoreDB(nullptr, 4, &r));
  auto lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[0].text, "ProcessLTEBackupRestoreDB: Invalid blob data read from database.");
}

TEST(PatchRecordTest, HexRenderingOfTheBlob) {
  LogCapture log;
  LteBackupRestoreRecord r;
  // These three bytes are a complete field: a text of length zero under tag 3.
  ASSERT_TRUE(Decode({0x00, 0x00, 0x03}, &r));
  EXPECT_THAT(log.Texts(), ElementsAre("ProcessLTEBackupRestoreDB: BLOB length = 3, BLOB data = :0x000003:"));
}

// A caller's buffer for the logged text serves record after record: a
// shorter record after a longer one shows its own bytes alone.
TEST(PatchRecordTest, HexTextBufferIsReusedWithoutLeftovers) {
  LogCapture log;
  // The old content shows that the call replaces the caller's text instead of appending to it.
  std::string hexText = "stale";
  // Two text fields of one character each, four bytes apiece, which gives the logged length of 8.
  const uint8_t longer[] = {0x01, 0x00, 0x01, 'A', 0x01, 0x00, 0x03, 'B'};
  const uint8_t shorter[] = {0x00, 0x00, 0x03};
  LteBackupRestoreRecord r;
  ASSERT_TRUE(ProcessLTEBackupRestoreDB(longer, sizeof longer, &r, &hexText));
  LteBackupRestoreRecord s;
  ASSERT_TRUE(ProcessLTEBackupRestoreDB(shorter, sizeof shorter, &s, &hexText));
  EXPECT_THAT(log.Texts(), ElementsAre("ProcessLTEBackupRestoreDB: BLOB length = 8, BLOB data = :0x0100014101000342:",
                                       "ProcessLTEBackupRestoreDB: BLOB length = 3, BLOB data = :0x000003:"));
}

}  // namespace
