/*
 * Checks the exact lines a ConsoleSink prints and which levels it lets through. Each Write builds
 * a new sink from the current config_, so a test changes config_ first, and all its output gathers
 * in one temporary file read back at the end.
 */
#include "log/console_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "log/wide_text.h"
#include "port/clock.h"

namespace {

std::string Printed(FILE* f) {
  std::string out;
  // The sink leaves the position after its output, and C requires a reposition between writing and
  // reading one stream.
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

class ConsoleSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = tmpfile();
    ASSERT_NE(nullptr, out_);
    config_.ConsoleLogEnabled = true;
    config_.ConsoleLogLevel = 2;
  }
  void TearDown() override { fclose(out_); }

  void Write(int32_t level, const char16_t* text, uint32_t eventId = 0) {
    os::SystemTime t;
    t.year = 2007;
    t.month = 7;
    t.day = 16;
    t.hour = 10;
    t.minute = 30;
    t.second = 5;
    t.milliseconds = 123;
    WideText message(text), source(u"ignored");
    ConsoleSink sink(config_, out_);
    sink.Write(LogRecord{t, 0x1A4, level, message, eventId, source});
  }

  LoggerConfig config_;
  FILE* out_ = nullptr;
};

TEST_F(ConsoleSinkTest, ConsoleFormAndThreshold) {
  Write(2, u"Processing complete");
  Write(3, u"diagnostic, above the threshold");
  Write(5, u"level 5 passes");
  // A nonzero id replaces level x 10000 with its low 16 bits: 0x12345 gives 0x2345, printed as
  // 09029.
  Write(1, u"with id", 0x12345);
  EXPECT_EQ(
      "[20000] (10:30:05.123):{0x01A4} Processing complete\n"
      "[50000] (10:30:05.123):{0x01A4} level 5 passes\n"
      "[09029] (10:30:05.123):{0x01A4} with id\n",
      Printed(out_));
}

TEST_F(ConsoleSinkTest, SwitchedOffPrintsNothing) {
  config_.ConsoleLogEnabled = false;
  Write(0, u"error");
  // Level 5 passes any threshold, but not the off switch.
  Write(5, u"level 5");
  EXPECT_EQ("", Printed(out_));
}

TEST_F(ConsoleSinkTest, MessageIsPrintedInTheAnsiCodePage) {
  WideText message(u"caf\u00E9");
  std::string expected = std::string("[10000] (10:30:05.123):{0x01A4} ") + message.Narrow() + "\n";
  Write(1, u"caf\u00E9");
  EXPECT_EQ(expected, Printed(out_));
}

}  // namespace
