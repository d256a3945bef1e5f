// The conveniences over the registry interface, over the registry double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"
#include "platform/registry.h"

namespace qv {
namespace {

constexpr char16_t kKey[] = u"Software\\Scratch";

class RegistryHelpersTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump(); }

  void SetBytes(const char16_t* name, uint32_t type, std::vector<uint8_t> bytes) {
    registry.SetValueAt(HkeyLocalMachine(), kKey, name, type, bytes.data(), bytes.size());
  }
  ScopedKey Open() {
    ScopedKey key(registry);
    EXPECT_EQ(registry.OpenKey(HkeyLocalMachine(), kKey, kKeyRead, key.put()), kSuccess);
    return key;
  }

  FakeRegistry registry;
};

TEST_F(RegistryHelpersTest, ReadDwordTakesWhatAFourByteBufferReceives) {
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
    Status status;
    uint32_t value;  // 0xAAAAAAAA: untouched
    uint32_t size;
  };
  const Case cases[] = {
      {"a DWORD", kRegDword, {0x78, 0x56, 0x34, 0x12}, kSuccess, 0x12345678, 4},
      {"two bytes fill the low half", kRegBinary, {0x34, 0x12}, kSuccess, 0x1234, 2},
      {"no bytes read as zero", kRegBinary, {}, kSuccess, 0, 0},
      {"any type: a one-letter string", kRegSz, {'a', 0, 0, 0}, kSuccess, 0x61, 4},
      {"eight bytes do not fit",
       kRegBinary,
       {1, 2, 3, 4, 5, 6, 7, 8},
       kErrorMoreData,
       0xAAAAAAAA,
       0xBBBB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetBytes(u"V", c.type, c.bytes);
    ScopedKey key = Open();
    uint32_t value = 0xAAAAAAAA;
    uint32_t size = 0xBBBB;
    EXPECT_EQ(registry.ReadDword(key.get(), u"V", &value, &size), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(size, c.size);
  }
  ScopedKey key = Open();
  uint32_t value = 7;
  EXPECT_EQ(registry.ReadDword(key.get(), u"Missing", &value), kErrorFileNotFound);
  EXPECT_EQ(value, 7u);
}

TEST_F(RegistryHelpersTest, ReadStringReadsTextOfAnyLengthUpToItsEnd) {
  auto units = [](std::u16string_view text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
  };
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
    Status status;
    std::u16string value;  // "untouched" when the read fails
  };
  const std::u16string longText(20000, u'\u0416');
  std::vector<uint8_t> odd = units(u"ab");
  odd.push_back('c');
  const Case cases[] = {
      {"with its terminator", kRegSz, units(std::u16string(u"Quenvar", 8)), kSuccess, u"Quenvar"},
      {"without a terminator", kRegSz, units(u"Quenvar"), kSuccess, u"Quenvar"},
      {"up to an inner NUL", kRegSz, units(std::u16string(u"one\0two", 8)), kSuccess, u"one"},
      {"not expanded", kRegExpandSz, units(std::u16string(u"%TEMP%\\x", 9)), kSuccess,
       u"%TEMP%\\x"},
      {"empty", kRegSz, {}, kSuccess, u""},
      {"an odd last byte is dropped", kRegSz, odd, kSuccess, u"ab"},
      {"longer than any fixed buffer", kRegSz, units(longText), kSuccess, longText},
      {"a DWORD is no string", kRegDword, {1, 0, 0, 0}, kErrorUnsupportedType, u"untouched"},
      {"a multi-string is no string", kRegMultiSz, units(std::u16string(u"a\0\0", 3)),
       kErrorUnsupportedType, u"untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetBytes(u"S", c.type, c.bytes);
    ScopedKey key = Open();
    std::u16string value = u"untouched";
    EXPECT_EQ(registry.ReadString(key.get(), u"S", &value), c.status);
    EXPECT_EQ(value, c.value);
  }
  ScopedKey key = Open();
  std::u16string value = u"untouched";
  EXPECT_EQ(registry.ReadString(key.get(), u"Missing", &value), kErrorFileNotFound);
  EXPECT_EQ(value, u"untouched");
}

// A string value that another writer lengthens between the size query and
// the read: `times` times, each time longer.
class GrowingRegistry : public FakeRegistry {
 public:
  explicit GrowingRegistry(int times) : m_times(times) {}
  Status QueryValue(RegKey key, const char16_t* name, uint32_t* type, void* data,
                    uint32_t* size) override {
    if (data != nullptr && m_times > 0) {
      --m_times;
      m_text += u" and more";
      SetStringAt(HkeyLocalMachine(), kKey, name, m_text);
    }
    return FakeRegistry::QueryValue(key, name, type, data, size);
  }
  std::u16string m_text = u"start";

 private:
  int m_times;
};

TEST(RegistryHelpers, ReadStringAsksAgainWhenTheValueGrowsMeanwhile) {
  struct Case {
    const char* what;
    int growths;
    Status status;
  };
  const Case cases[] = {
      {"grows once", 1, kSuccess},
      {"grows three times", 3, kSuccess},
      {"keeps growing", 100, kErrorMoreData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowingRegistry registry(c.growths);
    registry.SetStringAt(HkeyLocalMachine(), kKey, u"S", registry.m_text);
    ScopedKey key(registry);
    ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kKey, kKeyRead, key.put()), kSuccess);
    std::u16string value = u"untouched";
    EXPECT_EQ(registry.ReadString(key.get(), u"S", &value), c.status);
    EXPECT_EQ(value, c.status == kSuccess ? registry.m_text : u"untouched");
  }
}

TEST_F(RegistryHelpersTest, WriteDwordStoresFourBytesOfTypeDword) {
  registry.CreateKeyPath(HkeyLocalMachine(), kKey);
  {
    ScopedKey key(registry);
    ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kKey, kKeyWrite, key.put()), kSuccess);
    EXPECT_EQ(registry.WriteDword(key.get(), u"D", 0x01020304), kSuccess);
  }
  const auto value = registry.GetValueAt(HkeyLocalMachine(), kKey, u"D");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, kRegDword);
  EXPECT_EQ(value->data, (std::vector<uint8_t>{4, 3, 2, 1}));

  // A key opened for reading only cannot be written.
  ScopedKey readOnly = Open();
  EXPECT_EQ(registry.WriteDword(readOnly.get(), u"D", 9), kErrorAccessDenied);
  EXPECT_EQ(registry.GetDwordAt(HkeyLocalMachine(), kKey, u"D"), 0x01020304u);
}

TEST_F(RegistryHelpersTest, WriteStringStoresTheTextWithOneTerminatingNul) {
  struct Case {
    const char* what;
    std::u16string text;
    uint32_t type;
    std::vector<uint8_t> bytes;  // what the value holds afterwards
  };
  const Case cases[] = {
      {"text", u"ab", kRegSz, {'a', 0, 'b', 0, 0, 0}},
      {"empty: the NUL alone", u"", kRegSz, {0, 0}},
      {"expandable", u"%x", kRegExpandSz, {'%', 0, 'x', 0, 0, 0}},
      {"up to the first NUL", std::u16string(u"a\0b", 3), kRegSz, {'a', 0, 0, 0}},
      {"beyond Latin-1", u"\u20AC", kRegSz, {0xAC, 0x20, 0, 0}},
  };
  registry.CreateKeyPath(HkeyLocalMachine(), kKey);
  ScopedKey key(registry);
  ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kKey, kKeyWrite, key.put()), kSuccess);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(registry.WriteString(key.get(), u"S", c.text, c.type), kSuccess);
    const auto value = registry.GetValueAt(HkeyLocalMachine(), kKey, u"S");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.bytes);
  }
  // The form that takes a pointer reads to the NUL as well.
  const char16_t fixed[8] = u"qv";
  ASSERT_EQ(registry.WriteString(key.get(), u"P", fixed), kSuccess);
  EXPECT_EQ(registry.GetValueAt(HkeyLocalMachine(), kKey, u"P")->data,
            (std::vector<uint8_t>{'q', 0, 'v', 0, 0, 0}));
}

TEST_F(RegistryHelpersTest, OpenOrCreateKeyMakesTheWholePathAndOwnsTheKey) {
  const std::u16string path = PrinterKeyPath(u"Desk");
  {
    ScopedKey key(registry);
    ASSERT_EQ(registry.OpenOrCreateKey(HkeyLocalMachine(), path.c_str(), kKeyWrite, &key),
              kSuccess);
    EXPECT_TRUE(key);
    EXPECT_EQ(registry.WriteDword(key.get(), kWatchingValue, 1), kSuccess);
    EXPECT_EQ(registry.OpenHandleCount(), 1u);
  }
  EXPECT_EQ(registry.GetDwordAt(HkeyLocalMachine(), path, kWatchingValue), 1u);
  const auto creates = registry.CallsOf("CreateKey");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].access, kKeyWrite);

  // Opening it again keeps what it holds.
  ScopedKey again(registry);
  ASSERT_EQ(registry.OpenOrCreateKey(HkeyLocalMachine(), path.c_str(), kKeyRead, &again), kSuccess);
  uint32_t watching = 0;
  EXPECT_EQ(registry.ReadDword(again.get(), kWatchingValue, &watching), kSuccess);
  EXPECT_EQ(watching, 1u);
}

TEST_F(RegistryHelpersTest, OpenOrCreateKeyFailureLeavesTheOwnerAsItWas) {
  registry.CreateKeyPath(HkeyLocalMachine(), kKey);
  registry.Failures().Fail("CreateKey", u"", kErrorAccessDenied, FailureInjector::kAlways);
  ScopedKey held = Open();
  const RegKey before = held.get();
  EXPECT_EQ(registry.OpenOrCreateKey(HkeyLocalMachine(), u"Software\\Other", kKeyWrite, &held),
            kErrorAccessDenied);
  EXPECT_EQ(held.get(), before);
  EXPECT_FALSE(registry.KeyExists(HkeyLocalMachine(), u"Software\\Other"));
}

}  // namespace
}  // namespace qv
