/*
 * Writes keys and values into the registry, mostly through RegistryKey, and checks what reading,
 * listing and deleting them gives back. Two flags are easily confused: the constructor's picks the
 * root (true for the current user, false for the local machine), while the one given to Open asks
 * for write access. A key object holds one open key at a time and must be closed before it takes
 * another path, which is why the tests close a key between two Create calls. Where a test has to
 * set a value's type and size itself, it goes to the os calls beneath the class.
 */
#include "platform/registry_key.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/platform/temp_registry.h"

namespace {

class RegistryKeyTest : public ::testing::Test {
 protected:
  // A writable key at `path` under the local machine root.
  static void SetRaw(const char* path, const char* name, uint32_t type, const void* data, uint32_t size) {
    os::RegistryHandle key = nullptr;
    ASSERT_EQ(os::kRegistryOk,
              os::CreateRegistryKey(os::RootKey(os::RegistryRoot::kLocalMachine), path, os::kRegistryAllAccess, &key));
    // The size is stored as given, so for texts the caller counts the terminator in, with sizeof
    // or size() + 1.
    ASSERT_EQ(os::kRegistryOk, os::SetRegistryValue(key, name, type, static_cast<const uint8_t*>(data), size));
    os::CloseRegistryKey(key);
  }

  TempRegistry registry_;
};

TEST_F(RegistryKeyTest, StringLongerThanBufferIsCutAndStillSucceeds) {
  RegistryKey key;
  ASSERT_TRUE(key.Create("Software\\Test"));
  ASSERT_TRUE(key.WriteString("Name", "HelloWorld"));
  char buffer[6];
  // With the buffer full of 'x', the terminator after "Hello" can only come from the read.
  memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(key.ReadString("Name", buffer, sizeof buffer));
  EXPECT_STREQ("Hello", buffer);

  char16_t wide[4];
  // The size of a wide buffer counts characters, not bytes: 4 leaves room for three and the
  // terminator.
  EXPECT_TRUE(key.ReadString(u"Name", wide, 4));
  EXPECT_EQ(std::u16string(u"Hel"), std::u16string(wide));
}

TEST_F(RegistryKeyTest, ValueLongerThanTheScratchBufferFails) {
  std::string longText(300, 'a');
  SetRaw("Software\\Test", "Long", os::RegistryValueType::kString, longText.c_str(),
         static_cast<uint32_t>(longText.size() + 1));
  RegistryKey key("Software\\Test", false);
  ASSERT_TRUE(key.Open(false));
  char small[10];
  // The ten characters of "HelloWorld" were cut to fit, but 301 bytes are refused when the
  // caller's buffer is small. A caller therefore cannot count on getting a cut text from a long
  // value.
  EXPECT_FALSE(key.ReadString("Long", small, sizeof small));
  char big[400];
  // The same value is read whole once the caller's own buffer can hold it.
  EXPECT_TRUE(key.ReadString("Long", big, sizeof big));
  EXPECT_EQ(longText, big);
}

TEST_F(RegistryKeyTest, ExpandStringGetsEnvironmentReferencesReplaced) {
  setenv("QTEST_REG_DIR", "/opt/quorlen", 1);
  // The second name is not set, and its reference has to stay as written, percent signs included.
  const char text[] = "%QTEST_REG_DIR%/lib/x.so %QTEST_REG_UNSET%";
  SetRaw("Software\\Test", "Path", os::RegistryValueType::kExpandString, text, sizeof text);
  RegistryKey key("Software\\Test", false);
  ASSERT_TRUE(key.Open(false));
  char buffer[100];
  ASSERT_TRUE(key.ReadString("Path", buffer, sizeof buffer));
  EXPECT_STREQ("/opt/quorlen/lib/x.so %QTEST_REG_UNSET%", buffer);
  char16_t wide[100];
  ASSERT_TRUE(key.ReadString(u"Path", wide, 100));
  EXPECT_EQ(std::u16string(u"/opt/quorlen/lib/x.so %QTEST_REG_UNSET%"), std::u16string(wide));
  // An expansion too long for the caller is cut like any other text.
  char shortBuffer[8];
  // Expansion comes before the cut: eight bytes hold "/opt/qu" and the terminator. Cutting first
  // would have left a piece of the reference instead.
  ASSERT_TRUE(key.ReadString("Path", shortBuffer, sizeof shortBuffer));
  EXPECT_STREQ("/opt/qu", shortBuffer);
  unsetenv("QTEST_REG_DIR");
}

TEST_F(RegistryKeyTest, DwordReadsCheckTheType) {
  RegistryKey key;
  ASSERT_TRUE(key.Create("Software\\Test"));
  ASSERT_TRUE(key.WriteString("Text", "12"));
  ASSERT_TRUE(key.WriteDword("Two", 2));
  ASSERT_TRUE(key.WriteDword("Minus", 0xFFFFFFFFu));

  // The 99 shows whether a failed read touches the variable. Without a default it is left alone;
  // with one, the default is stored and the result is still false.
  uint32_t u = 99;
  EXPECT_FALSE(key.ReadDword("Text", &u));
  EXPECT_EQ(99u, u);
  EXPECT_FALSE(key.ReadDword("Text", &u, 7u));
  EXPECT_EQ(7u, u);
  EXPECT_FALSE(key.ReadDword("Missing", &u, 8u));
  EXPECT_EQ(8u, u);
  int32_t s = 0;
  // The same 32 bits read as signed: 0xFFFFFFFF becomes -1.
  EXPECT_TRUE(key.ReadDword("Minus", &s));
  EXPECT_EQ(-1, s);
  EXPECT_TRUE(key.ReadDword(u"Two", &u));
  EXPECT_EQ(2u, u);

  bool b = false;
  // A number other than 1 counts as true as well.
  EXPECT_TRUE(key.ReadBool("Two", &b));
  EXPECT_TRUE(b);
  // The variable is true from the read before, so false here proves that the default was stored.
  EXPECT_FALSE(key.ReadBool("Text", &b, false));
  EXPECT_FALSE(b);
  char text[8];
  EXPECT_FALSE(key.ReadString("Two", text, sizeof text));
}

TEST_F(RegistryKeyTest, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
  RegistryKey writer;
  ASSERT_TRUE(writer.Create("Software\\MixedCase\\Child"));
  ASSERT_TRUE(writer.WriteString("Value", "v"));
  writer.Close();

  RegistryKey reader("SOFTWARE\\mixedcase\\CHILD", false);
  ASSERT_TRUE(reader.Open(false));
  char buffer[4];
  EXPECT_TRUE(reader.ReadString("VALUE", buffer, sizeof buffer));
  EXPECT_FALSE(RegistryKey("Software\\MixedCase\\Child", true).Open(false)) << "current user is another root";

  RegistryKey parent("software\\MIXEDCASE", false);
  ASSERT_TRUE(parent.Open(false));
  char name[16];
  // The full path is not wanted, so null and 0 stand in for its buffer. The name comes back as it
  // was created, though the parent was opened in another spelling.
  ASSERT_TRUE(parent.EnumSubKey(0, nullptr, 0, name, sizeof name));
  EXPECT_STREQ("Child", name);
}

TEST_F(RegistryKeyTest, EnumSubKeyJoinsWithExactlyOneBackslash) {
  RegistryKey maker;
  ASSERT_TRUE(maker.Create("Software\\Tree\\Beta"));
  maker.Close();
  ASSERT_TRUE(maker.Create("Software\\Tree\\alpha"));
  maker.Close();

  // With or without a backslash at the end of the parent's path, the joined path must be the same.
  for (const char* path : {"Software\\Tree", "Software\\Tree\\"}) {
    RegistryKey key(path, false);
    ASSERT_TRUE(key.Open(false)) << path;
    uint32_t count = 0;
    ASSERT_TRUE(key.GetSubKeyCount(&count));
    EXPECT_EQ(2u, count);
    char full[64], name[3];
    // Index 0 is "alpha" although "Beta" was created first and 'B' sorts before 'a' by byte value:
    // the order ignores letter case.
    ASSERT_TRUE(key.EnumSubKey(0, full, sizeof full, name, sizeof name));
    EXPECT_STREQ("Software\\Tree\\alpha", full) << path;
    EXPECT_STREQ("al", name) << "name cut to size - 1";
    // Twelve bytes hold the eleven characters of "Software\Tr" and the terminator.
    ASSERT_TRUE(key.EnumSubKey(1, full, 12, nullptr, 0));
    EXPECT_STREQ("Software\\Tr", full) << "full path cut to size - 1";
    // An index equal to the count fails, which lets a caller loop until the first false.
    EXPECT_FALSE(key.EnumSubKey(2, full, sizeof full, nullptr, 0));

    RegistryKey child;
    // The child gets its full path from the parent, so GetPath and GetLeafName work on it as on a
    // key opened by path.
    ASSERT_TRUE(key.OpenSubKey(1, child));
    EXPECT_STREQ("Software\\Tree\\Beta", child.GetPath());
    EXPECT_STREQ("Beta", child.GetLeafName());
    EXPECT_FALSE(key.OpenSubKey(2, child));
  }
}

TEST_F(RegistryKeyTest, PathTakingOperationsRefuseAnOpenKey) {
  RegistryKey maker;
  ASSERT_TRUE(maker.Create("Software\\One"));
  maker.Close();
  ASSERT_TRUE(maker.Create("Software\\Two"));
  ASSERT_TRUE(maker.WriteDword("Mark", 2));
  maker.Close();

  RegistryKey key("Software\\Two", false);
  ASSERT_TRUE(key.Open(false));
  // This succeeds but does not widen the access: the key stays open for reading, and the
  // WriteDword below is refused.
  EXPECT_TRUE(key.Open(true)) << "already open";
  EXPECT_FALSE(key.Open("Software\\One", false));
  EXPECT_FALSE(key.Create("Software\\Three"));
  // The refused calls must leave both the path and the open key as they were, so "Mark" still
  // reads 2.
  EXPECT_STREQ("Software\\Two", key.GetPath());
  uint32_t mark = 0;
  EXPECT_TRUE(key.ReadDword("Mark", &mark));
  EXPECT_EQ(2u, mark);
  EXPECT_FALSE(key.WriteDword("Mark", 3)) << "opened for reading";

  key.Close();
  // Closing twice is allowed, and the object can then be opened on another path.
  key.Close();
  EXPECT_FALSE(key.ReadDword("Mark", &mark));
  uint32_t count = 5;
  EXPECT_FALSE(key.GetSubKeyCount(&count));
  EXPECT_TRUE(key.Open("Software\\One", false));
  EXPECT_FALSE(RegistryKey("Software\\Missing", false).Open(false));
}

TEST_F(RegistryKeyTest, LeafName) {
  // The leaf is what follows the last backslash, or the whole path if there is none. A key without
  // a path gives null, so callers must check before using it as text.
  EXPECT_STREQ("Four", RegistryKey("One\\Two\\Three\\Four", false).GetLeafName());
  EXPECT_STREQ("Single", RegistryKey("Single", false).GetLeafName());
  EXPECT_EQ(nullptr, RegistryKey().GetLeafName());
}

TEST_F(RegistryKeyTest, ValueTypesSurviveTheStore) {
  {
    RegistryKey key;
    ASSERT_TRUE(key.Create("Software\\Types"));
    // The zeros inside show that the length is kept and the bytes are not treated as text.
    const uint8_t bytes[] = {0, 1, 0xFF, 0, 7};
    ASSERT_TRUE(key.WriteBinary("Bin", bytes, sizeof bytes));
    ASSERT_TRUE(key.WriteMultiString("Multi", {"first", "", "third"}));
    ASSERT_TRUE(key.WriteString(u"Wide", u"gr\u00FC\u00DF \u4E2D"));
    ASSERT_TRUE(key.WriteDword("Number", 0x12345678));
  }
  RegistryKey key("Software\\Types", false);
  ASSERT_TRUE(key.Open(false));
  uint32_t type = 0;
  ASSERT_TRUE(key.GetValueType("Bin", &type));
  EXPECT_EQ(os::RegistryValueType::kBinary, type);
  std::vector<uint8_t> bin;
  ASSERT_TRUE(key.ReadBinary("Bin", &bin));
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 0xFF, 0, 7}), bin);

  ASSERT_TRUE(key.GetValueType("Multi", &type));
  EXPECT_EQ(os::RegistryValueType::kMultiString, type);
  std::vector<std::string> texts;
  ASSERT_TRUE(key.ReadMultiString("Multi", &texts));
  EXPECT_EQ((std::vector<std::string>{"first"}), texts) << "an empty text ends the list";

  char16_t wide[16];
  ASSERT_TRUE(key.ReadString(u"Wide", wide, 16));
  EXPECT_EQ(std::u16string(u"gr\u00FC\u00DF \u4E2D"), std::u16string(wide));
  ASSERT_TRUE(key.GetValueType("Number", &type));
  EXPECT_EQ(os::RegistryValueType::kDword, type);
  uint32_t values = 0;
  ASSERT_TRUE(key.GetValueCount(&values));
  EXPECT_EQ(4u, values);
  // The type is checked here too: a number is not handed out as raw bytes.
  EXPECT_FALSE(key.ReadBinary("Number", &bin));
  key.Close();

  // Deleting a value needs write access, so the key is closed and opened again; it still knows its
  // path.
  ASSERT_TRUE(key.Open(true));
  EXPECT_TRUE(key.DeleteValue("BIN"));
  EXPECT_FALSE(key.GetValueType("Bin", &type));
  key.Close();
  // Works on the closed key, from the path it keeps; afterwards that path can no longer be opened.
  EXPECT_TRUE(key.DeleteKeyTree());
  EXPECT_FALSE(key.Open(false));
}

TEST_F(RegistryKeyTest, TwoProcessesWritingAtOnceLoseNothing) {
  RegistryKey setup;
  ASSERT_TRUE(setup.Create("Software\\Shared"));
  setup.Close();
  constexpr int kPerChild = 150;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int failures = 0;
      for (int i = 0; i < kPerChild; ++i) {
        // The key is opened afresh in each round, so the two processes keep crossing each other's
        // opens and writes.
        RegistryKey key;
        std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
        if (!key.Create("Software\\Shared") || !key.WriteDword(name.c_str(), static_cast<uint32_t>(i))) ++failures;
      }
      // The child must end here: going on would run the rest of the test a second time, and _exit
      // also skips the exit handlers it shares with the parent. Its checks could not reach the
      // parent's results, so the exit status carries them.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryKey key("Software\\Shared", false);
  ASSERT_TRUE(key.Open(false));
  uint32_t count = 0;
  ASSERT_TRUE(key.GetValueCount(&count));
  // The names differ by child and round, c0_0 to c1_149, so one lost write would make the count
  // fall below 300.
  EXPECT_EQ(2u * kPerChild, count);
  uint32_t v = 0;
  EXPECT_TRUE(key.ReadDword("c1_149", &v));
  EXPECT_EQ(149u, v);
}

TEST_F(RegistryKeyTest, ProcessorKeyIsAnsweredFromCpuInfo) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, vendor, modelName;
  uint32_t listed = 0;
  while (std::getline(cpuinfo, line)) {
    // rfind with position 0 tests for a prefix only.
    if (line.rfind("processor", 0) == 0) ++listed;
    // Skips the colon and the blank after it. Only the first match is kept, as the key read below
    // is that of processor 0.
    if (line.rfind("vendor_id", 0) == 0 && vendor.empty()) vendor = line.substr(line.find(':') + 2);
    if (line.rfind("model name", 0) == 0 && modelName.empty()) modelName = line.substr(line.find(':') + 2);
  }
  RegistryKey cpu("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", false);
  ASSERT_TRUE(cpu.Open(false));
  char text[100];
  EXPECT_TRUE(cpu.ReadString("Identifier", text, sizeof text));
  // Not every architecture lists these lines, so the comparison is made only where one was found.
  if (!vendor.empty()) {
    ASSERT_TRUE(cpu.ReadString("VendorIdentifier", text, sizeof text));
    EXPECT_EQ(vendor, text);
  }
  if (!modelName.empty()) {
    ASSERT_TRUE(cpu.ReadString("ProcessorNameString", text, sizeof text));
    // The 100-byte buffer cuts a longer name to 99 characters.
    EXPECT_EQ(modelName.substr(0, 99), text);
  }
  cpu.Close();
  EXPECT_FALSE(cpu.Open(true)) << "the hardware description is read-only";
  EXPECT_FALSE(RegistryKey("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\99999", false).Open(false));

  RegistryKey processors("HARDWARE\\DESCRIPTION\\System\\CentralProcessor", false);
  ASSERT_TRUE(processors.Open(false));
  uint32_t count = 0;
  ASSERT_TRUE(processors.GetSubKeyCount(&count));
  EXPECT_EQ(listed, count);
}

TEST_F(RegistryKeyTest, PerformanceDataAsksForMoreRoom) {
  uint8_t small[16];
  uint32_t size = sizeof small;
  // The size goes in as the room available and comes back as the room needed. The type is not
  // asked for, hence the null.
  EXPECT_EQ(os::kRegistryMoreData,
            os::QueryRegistryValue(os::RootKey(os::RegistryRoot::kPerformanceData), "2", nullptr, small, &size));
  EXPECT_GT(size, sizeof small);
  // The extra 64 bytes leave room should the data grow between the two calls.
  std::vector<uint8_t> data(size + 64);
  size = static_cast<uint32_t>(data.size());
  EXPECT_EQ(os::kRegistryOk,
            os::QueryRegistryValue(os::RootKey(os::RegistryRoot::kPerformanceData), "2", nullptr, data.data(), &size));
  // The signature is wide text: four characters of two bytes each, compared without the
  // terminator.
  EXPECT_EQ(0, memcmp(data.data(), u"PERF", 8));
}

}  // namespace
