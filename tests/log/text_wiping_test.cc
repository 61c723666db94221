// Log text may hold a secret, so no copy of it may reach freed memory: this
// program's operator delete looks into every block freed while a test
// watches and counts those that still hold the secret. (glibc only: it needs
// the size of a block from its address.)
#include <gtest/gtest.h>

#if defined(__GLIBC__)

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "log/debug_logger.h"
#include "log/escape.h"
#include "log/log_event.h"
#include "log/log_file_sink.h"
#include "log/log_message.h"
#include "log/wide_text.h"
#include "tests/log/log_test_support.h"

namespace {

const char kSecret[] = "Zq7-hunter2-Zq7";
const char16_t kWideSecret[] = u"Zq7-hunter2-Zq7";

std::atomic<bool> watching{false};
std::atomic<int> unwiped{0};

bool Holds(const void* block, size_t size, const void* what, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(bytes + i, what, length) == 0) return true;
  }
  return false;
}

void Inspect(void* block) {
  if (block == nullptr || !watching.load(std::memory_order_relaxed)) return;
  const size_t size = malloc_usable_size(block);
  if (Holds(block, size, kSecret, sizeof kSecret - 1) ||
      Holds(block, size, kWideSecret, sizeof kWideSecret - sizeof(char16_t))) {
    unwiped.fetch_add(1, std::memory_order_relaxed);
  }
}

// Counts the blocks freed unwiped while it lives (on any thread).
class FreedMemoryWatch {
 public:
  FreedMemoryWatch() {
    unwiped = 0;
    watching = true;
  }
  ~FreedMemoryWatch() { watching = false; }
  int Unwiped() const { return unwiped.load(); }
};

// Control characters around the secret make the log call escape the text.
TEST(TextWiping, EscapingAMessageLeavesNoCopyOfItInFreedMemory) {
  Logger().SetRunningForTest(true);
  Logger().TakeQueuedForTest();
  int unwipedBlocks = 0;
  std::string narrow;
  {
    FreedMemoryWatch watch;
    LogMessage(2, "password \x01%s\r\nnext line %s\x7f", kSecret, kSecret);
    LogMessageW(2, u"wide \x02%ls\n", kWideSecret);
    auto records = Logger().TakeQueuedForTest();
    ASSERT_EQ(2u, records.size());
    narrow = records[0]->message.Narrow();
    records.clear();
    unwipedBlocks = watch.Unwiped();
  }
  Logger().SetRunningForTest(false);
  EXPECT_EQ(0, unwipedBlocks);
  EXPECT_EQ("password \\x01" + std::string(kSecret) + "\\r\\nnext line " + kSecret + "\\x7F", narrow);
}

TEST(TextWiping, EscapingNarrowAndWideTextLeavesNoCopyInFreedMemory) {
  std::u16string wide = std::u16string(u"\u2028") + kWideSecret + u"\x01\x02\x03";
  const std::string input = std::string("\x01\x02") + kSecret + "\n";
  const std::u16string control = std::u16string(kWideSecret) + u"\x1b";
  std::string narrow;
  std::string fromWideText;
  int unwipedBlocks = 0;
  {
    FreedMemoryWatch watch;
    EscapeControls(wide);
    narrow = EscapeControls(input);
    {
      WideText text;
      text.Assign(control.c_str());
      text.EscapeControls();
      fromWideText = text.Narrow();
    }
    unwipedBlocks = watch.Unwiped();
  }
  EXPECT_EQ(0, unwipedBlocks);
  EXPECT_EQ(std::u16string(u"\\u2028") + kWideSecret + u"\\x01\\x02\\x03", wide);
  EXPECT_EQ(std::string("\\x01\\x02") + kSecret + "\\n", narrow);
  EXPECT_EQ(std::string(kSecret) + "\\x1B", fromWideText);
}

// A plain print goes over the text's last one: the last text's bytes that a
// shorter print leaves, and the buffer a longer one outgrows, are wiped.
TEST(TextWiping, ReformattingATextLeavesNoCopyOfItsLastText) {
  int unwipedBlocks = 0;
  {
    FreedMemoryWatch watch;
    {
      WideText shorter;
      shorter.Format("a padded line before the secret: %s", kSecret);
      shorter.Format("%d", 7);
      WideText longer;
      longer.Format("%s", kSecret);
      longer.Format("%s and a line far longer than the secret's was: %s", kSecret, std::string(200, 'x').c_str());
      EXPECT_STREQ("7", shorter.Narrow());
    }
    unwipedBlocks = watch.Unwiped();
  }
  EXPECT_EQ(0, unwipedBlocks);
}

// The file's batch is reused from write to write and wiped once, when the
// sink lets it go: neither the last batch nor the tail of a longer earlier
// one may reach freed memory.
TEST(TextWiping, ClosingTheLogFileLeavesNoCopyOfItsLines) {
  TempDir dir;
  LoggerConfig config;
  config.DebugLogLevel = 2;  // no head lines
  config.DebugLogFile = dir.File("wiping.txt");
  int unwipedBlocks = 0;
  {
    FreedMemoryWatch watch;
    {
      LogFileSink sink(config, &logtest::FakeClock);
      sink.Open();
      ASSERT_TRUE(sink.IsOpen());
      const os::SystemTime time = logtest::At(2007, 7, 16, 10, 30, 5, 123);
      WideText longer;
      longer.Format("%s%s", std::string(300, 'x').c_str(), kSecret);
      WideText shorter;
      shorter.Format("short %s", kSecret);
      const WideText none;
      sink.Write(LogRecord{time, 1, 1, longer, 0, none});
      sink.Flush();
      sink.Write(LogRecord{time, 1, 1, shorter, 0, none});
      sink.Flush();
    }
    unwipedBlocks = watch.Unwiped();
  }
  EXPECT_EQ(0, unwipedBlocks);
}

}  // namespace

// Blocks start zeroed, so that what a freed block holds was written during
// its own life, not left by an earlier one.
void* operator new(size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    std::memset(block, 0, malloc_usable_size(block));
    return block;
  }
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept {
  Inspect(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

#endif  // __GLIBC__
