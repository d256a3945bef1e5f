// The service program's resources as the event viewer and the shell see
// them: each event message read back from the built qvNADB.exe beside this
// test, the version block and the manifest.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The full path of this test's own executable is cut after its last slash or backslash, so
// C:\out\tests.exe gives C:\out\qvNADB.exe. If the path holds no separator or could not be read,
// npos + 1 wraps to 0, the whole string is erased and the bare file name is returned.
std::wstring ProgramBesideThisTest() {
  wchar_t self[MAX_PATH * 4] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::wstring path(self, length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + L"qvNADB.exe";
}

// Each test gets its own load of the program: SetUp opens it and TearDown releases it, so no
// pointer into a resource may outlive the test body.
class ServiceResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ProgramBesideThisTest();
    // Loading as a data file maps the program without running its code or resolving its imports.
    // The handle that comes back serves the resource functions and FormatMessageW, but its low
    // bits are flags, so it must not be used as a base address.
    module = LoadLibraryExW(path.c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // A fatal failure here skips the test body, so the tests use module without checking it again.
    ASSERT_NE(module, nullptr) << "cannot load the service program, error " << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, when module is still null.
    if (module != nullptr) FreeLibrary(module);
  }

  // Kept beside the handle because the version functions take a file name, not a module.
  std::wstring path;
  HMODULE module = nullptr;
};

// One expected event message, with its %1-style marks still in the text.
struct Message {
  DWORD id;
  const wchar_t* text;
};

TEST_F(ServiceResourcesTest, EveryEventMessageReadsBackWithItsExactText) {
  const Message messages[] = {
      {100, L"The %1 service was installed.\r\n"},
      {101, L"The %1 service was removed.\r\n"},
      {102, L"The %1 service could not be removed.\r\n"},
      {103, L"The control handler could not be installed.\r\n"},
      {104, L"The initialization process failed.\r\n"},
      {105, L"The service was started.\r\n"},
      {106, L"The service received an unsupported request.\r\n"},
      {107, L"Debug: %1\r\n"},
      {108, L"The service was stopped.\r\n"},
      {109, L"A file beside the service was not used: %1\r\n"},
      {110, L"The service program or its folder is not safe from others: %1\r\n"},
      {120, L"The printer %1 has a fault: %5 (%6). Port: %2. Address: %3. Serial number: %4\r\n"},
      {121,
       L"The printer %1 needs attention soon: %5 (%6). Port: %2. Address: %3. Serial "
       L"number: %4\r\n"},
      {122,
       L"The printer %1 is back to normal: %5 (%6). Port: %2. Address: %3. Serial number: "
       L"%4\r\n"},
      {123, L"The printer %1 is %5 (%6). Port: %2. Address: %3. Serial number: %4\r\n"},
      {124,
       L"The printer %1 answers again: %5 (%6). Port: %2. Address: %3. Serial number: "
       L"%4\r\n"},
      {125, L"%1 printer condition events wait for the next passes.\r\n"},
      {126, L"The printer %1 (location: %2): %3 is forecast to %4 in %5, %6.\r\n"},
  };
  for (const Message& m : messages) {
    SCOPED_TRACE(m.id);
    wchar_t buffer[512] = {};
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves %1 and the like as they stand, so no arguments are
    // needed. Naming US English exactly means that a table stored under another language does not
    // satisfy the test.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        module, m.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                        buffer, std::size(buffer), nullptr);
    ASSERT_NE(length, 0u) << "error " << GetLastError();
    // The returned length leaves out the closing zero, so the comparison covers the final \r\n as
    // well.
    EXPECT_EQ(std::wstring(buffer, length), m.text);
  }
}

// The table as stored: the service's life events from 100, the printer
// events in a block of their own from 120, every entry 8-bit text ending
// with a carriage return and a line feed.
TEST_F(ServiceResourcesTest, EntriesAreEightBitTextEndingWithCrLf) {
  HRSRC found = FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(found, nullptr) << "error " << GetLastError();
  // The loaded data lies in the module's own mapping: nothing is freed here, and the pointers hold
  // until TearDown.
  HGLOBAL loaded = LoadResource(module, found);
  ASSERT_NE(loaded, nullptr);
  // The base is kept as a byte pointer because OffsetToEntries counts bytes from the start of the
  // resource.
  const auto* base = static_cast<const BYTE*>(LockResource(loaded));
  const auto* data = reinterpret_cast<const MESSAGE_RESOURCE_DATA*>(base);
  // This has to stop the test on a mismatch, since Blocks[1] is read below.
  ASSERT_EQ(data->NumberOfBlocks, 2u);
  EXPECT_EQ(data->Blocks[0].LowId, 100u);
  EXPECT_EQ(data->Blocks[0].HighId, 110u);
  EXPECT_EQ(data->Blocks[1].LowId, 120u);
  EXPECT_EQ(data->Blocks[1].HighId, 126u);
  for (DWORD b = 0; b < data->NumberOfBlocks; ++b) {
    const MESSAGE_RESOURCE_BLOCK& block = data->Blocks[b];
    const BYTE* entry = base + block.OffsetToEntries;
    // HighId is inclusive: 100 to 110 makes eleven entries, and 120 to 126 makes seven.
    for (DWORD id = block.LowId; id <= block.HighId; ++id) {
      SCOPED_TRACE(id);
      const auto* e = reinterpret_cast<const MESSAGE_RESOURCE_ENTRY*>(entry);
      EXPECT_EQ(e->Flags, 0u) << "not 8-bit text";
      // The string ends at the first zero byte, which drops any padding that Length counts after
      // the text.
      const std::string text(reinterpret_cast<const char*>(e->Text));
      // With a shorter text, size() - 2 would wrap round and substr would throw.
      ASSERT_GE(text.size(), 2u);
      EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
      // Entries vary in size and carry no id, so the only way to the next one is to step by this
      // one's Length.
      entry += e->Length;
    }
  }
}

// Each printer event renders every one of its insertion strings, each in
// its place, and asks for no string beyond them.
TEST_F(ServiceResourcesTest, PrinterEventsTakeTheirInsertionStringsInOrder) {
  struct Rendered {
    DWORD id;
    // How many insertion strings the event takes; its text must name %1 up to this number and none
    // above.
    size_t strings;
    const wchar_t* text;
  };
  const Rendered cases[] = {
      {120, 6,
       L"The printer <1> has a fault: <5> (<6>). Port: <2>. Address: <3>. Serial number: <4>\r\n"},
      {121, 6,
       L"The printer <1> needs attention soon: <5> (<6>). Port: <2>. Address: <3>. Serial "
       L"number: <4>\r\n"},
      {122, 6,
       L"The printer <1> is back to normal: <5> (<6>). Port: <2>. Address: <3>. Serial "
       L"number: <4>\r\n"},
      {123, 6, L"The printer <1> is <5> (<6>). Port: <2>. Address: <3>. Serial number: <4>\r\n"},
      {124, 6,
       L"The printer <1> answers again: <5> (<6>). Port: <2>. Address: <3>. Serial number: "
       L"<4>\r\n"},
      {125, 1, L"<1> printer condition events wait for the next passes.\r\n"},
      {126, 6, L"The printer <1> (location: <2>): <3> is forecast to <4> in <5>, <6>.\r\n"},
  };
  // One string more than the largest event takes: a text that named %7 would show <7> and fail the
  // comparison instead of reading past the array.
  const wchar_t* strings[] = {L"<1>", L"<2>", L"<3>", L"<4>", L"<5>", L"<6>", L"<7>"};
  for (const Rendered& c : cases) {
    SCOPED_TRACE(c.id);
    wchar_t buffer[1024] = {};
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter is read as an array of pointers and
    // not as a va_list, hence the cast.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, c.id,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, std::size(buffer),
                       reinterpret_cast<va_list*>(const_cast<wchar_t**>(strings)));
    ASSERT_NE(length, 0u) << "error " << GetLastError();
    EXPECT_EQ(std::wstring(buffer, length), c.text);
    // The raw text names exactly strings 1 to N.
    wchar_t raw[1024] = {};
    const DWORD rawLength =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, c.id,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), raw, std::size(raw), nullptr);
    ASSERT_NE(rawLength, 0u);
    const std::wstring text(raw, rawLength);
    // For event 125, with one string, %1 must be found and %2 to %9 must not. The search stays at
    // single digits because looking for %1 would also match %10.
    for (size_t n = 1; n <= 9; ++n) {
      const bool named = text.find(L"%" + std::to_wstring(n)) != std::wstring::npos;
      EXPECT_EQ(named, n <= c.strings) << "%" << n;
    }
  }
}

TEST_F(ServiceResourcesTest, InsertionStringTakesThePlaceOfPercentOne) {
  wchar_t buffer[512] = {};
  const wchar_t* name = L"qvNADB";
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, 100,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, std::size(buffer),
                     reinterpret_cast<va_list*>(const_cast<wchar_t**>(&name)));
  ASSERT_NE(length, 0u) << "error " << GetLastError();
  EXPECT_EQ(std::wstring(buffer, length), L"The qvNADB service was installed.\r\n");
}

TEST_F(ServiceResourcesTest, NoMessageBeyondTheTable) {
  for (DWORD id : {99u, 111u, 119u, 126u}) {
    wchar_t buffer[64] = {};
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module,
                             id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
                             std::size(buffer), nullptr),
              0u)
        << id;
  }
}

TEST_F(ServiceResourcesTest, ManifestAsksToRunAsInvoker) {
  // Resource type 24 is RT_MANIFEST, and 1 is the name under which Windows looks for a program's
  // own manifest.
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(resource, nullptr);
  HGLOBAL loaded = LoadResource(module, resource);
  ASSERT_NE(loaded, nullptr);
  // The length comes from SizeofResource because a manifest resource need not end with a zero.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(module, resource));
  EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
      << manifest;
}

TEST_F(ServiceResourcesTest, VersionBlockSaysNtService1Point123) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "error " << GetLastError();
  std::vector<unsigned char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The pointers that VerQueryValueW hands back point into data, so the vector must outlive their
  // use.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  // MAKELONG takes the low word first: version 1.123 is 1 in the high word and 123 in the low one,
  // or 65659.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(123, 1));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(123, 1));

  wchar_t* description = nullptr;
  UINT descriptionLength = 0;
  // The block name joins language 0409, US English, with code page 04b0, which is 1200, Unicode.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904b0\\FileDescription",
                             reinterpret_cast<void**>(&description), &descriptionLength));
  EXPECT_STREQ(description, L"NT Service");
}

}  // namespace
