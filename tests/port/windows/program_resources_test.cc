// The resources of quorlen.exe as Windows reads them: the message table the
// event log formats entries with, the version resource Explorer shows and
// the application manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Widening byte by byte gives the right path only while QUORLEN_BINARY is plain ASCII.
std::wstring ProgramPath() {
  std::string narrow = QUORLEN_BINARY;
  return std::wstring(narrow.begin(), narrow.end());
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // These flags map the file for its resources only; none of the program's code runs in the test
    // process.
    module_ = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, module_) << "error " << ::GetLastError();
  }
  void TearDown() override {
    // gtest calls TearDown even when the assertion in SetUp failed, so the handle may be null
    // here.
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, EveryReportedEventIdHasATextThatShowsTheLoggedLine) {
  // The identifiers of the event log sink: levels 0-1, 2, 3 and 5.
  for (DWORD id : {0xEFFF2710u, 0xAFFF4E20u, 0x6FFF7530u, 0x6FFFC350u}) {
    const wchar_t* line = L"Processing server 'SRV-\u0416'";
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last argument is an array of DWORD_PTR, one per
    // insert, and not a real va_list; hence the cast in the call.
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(line)};
    wchar_t text[512] = {};
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module_, id,
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512,
                               reinterpret_cast<va_list*>(inserts));
    ASSERT_NE(0u, n) << std::hex << id << " error " << std::dec << ::GetLastError();
    // Position 0 means the text starts with the logged line; whatever the message adds after it,
    // such as a line break, is accepted.
    EXPECT_EQ(0, std::wstring(text).find(line)) << std::hex << id;
  }
  // No text for an identifier the program never reports.
  wchar_t text[64];
  // No inserts are passed here, so they are ignored; a result of 0 then comes from the identifier,
  // one above a reported one.
  EXPECT_EQ(0u, ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, 0xEFFF2711u,
                                 0, text, 64, nullptr));
}

TEST_F(ProgramResources, VersionResourceCarriesTheProgramsVersionText) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(ProgramPath().c_str(), &ignored);
  ASSERT_NE(0u, size);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(ProgramPath().c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block is the fixed part. VerQueryValueW returns pointers into `block`, which must
  // therefore outlive them.
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: MAKELONG(1, 4) is 0x00040001, version 4.1, and the next
  // line's 0x00040005 is 4.5.
  EXPECT_EQ(MAKELONG(1, 4), fixed->dwFileVersionMS);
  EXPECT_EQ(MAKELONG(5, 4), fixed->dwFileVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
  wchar_t* value = nullptr;
  // The block name is the language 0409, US English, followed by code page 04B0, which is 1200,
  // Unicode.
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                               reinterpret_cast<void**>(&value), &length));
  EXPECT_EQ(std::wstring(L"4.1.4.5"), value);
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&value), &length));
  EXPECT_EQ(std::wstring(L"Quorlen"), value);

  // The version text the banner shows, as string 1002.
  wchar_t text[128] = {};
  EXPECT_EQ(7, ::LoadStringW(module_, 1002, text, 128));
  EXPECT_EQ(std::wstring(L"4.1.4.5"), text);
}

TEST_F(ProgramResources, ManifestRunsAsInvokerOnSupportedSystemsWithLongPaths) {
  // Resource type 24 is RT_MANIFEST, and id 1 is the one Windows reads when it creates a process.
  HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(nullptr, found);
  HGLOBAL loaded = ::LoadResource(module_, found);
  ASSERT_NE(nullptr, loaded);
  // Resource data carries no terminator, so the length has to come from SizeofResource.
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(module_, found));
  for (const char* part : {"level=\"asInvoker\"",
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1, Server 2012 R2
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10, Server 2016 and later
                           ">true</longPathAware>", "version=\"4.1.4.5\""}) {
    EXPECT_NE(std::string::npos, manifest.find(part)) << part;
  }
}

}  // namespace
