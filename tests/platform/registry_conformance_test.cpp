// One suite, run unchanged against every registry backend: the double
// natively, and in the Windows test executable the double and the real
// registry (under Wine on the build machine). Each test works below a scratch
// key of its own, cleared before and removed after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_registry.h"
#include "platform/registry.h"
#include "tests/conformance/conformance.h"
#if defined(_WIN32)
#include "platform/win32/win32_registry.h"
#endif

namespace qv {
namespace {

// Runs two fixtures against every backend that Backends() lists, each backend being a factory for
// this struct. SetUp creates a uniquely named key and keeps its handle in m_root, and the tests
// reach the backend through Reg(). TearDown closes that handle, deletes the tree and then, where
// the backend can count, expects no handle to be left open. The first fixture covers keys, values,
// rights, tree operations and change events under HKEY_CURRENT_USER; the second covers symbolic
// links and subkey enumeration under HKEY_LOCAL_MACHINE. Where backends may differ, the expected
// result comes from Differences().
struct RegistryUnderTest {
  std::unique_ptr<Registry> registry;
  // Handles the backend has open, where it can tell (the double).
  std::function<size_t()> openHandles;
};

RegistryUnderTest MakeFake() {
  auto fake = std::make_unique<FakeRegistry>();
  // Taken before the move, since fake is null afterwards. The object itself stays where it is, so
  // the lambda can use the pointer for as long as the registry member next to it owns the double.
  FakeRegistry* raw = fake.get();
  return {std::move(fake), [raw] { return raw->OpenHandleCount(); }};
}

// Holds one backend in a native build and two where _WIN32 is defined, so the same test bodies run
// once or twice.
std::vector<conformance::Backend<RegistryUnderTest>> Backends() {
  std::vector<conformance::Backend<RegistryUnderTest>> backends = {
      conformance::Fake<RegistryUnderTest>(MakeFake)};
#if defined(_WIN32)
  backends.push_back(conformance::Win32<RegistryUnderTest>([] {
    // The null openHandles becomes an empty std::function, which tests as false in TearDown, so
    // the leak check is skipped for this backend.
    return RegistryUnderTest{std::make_unique<Win32Registry>(), nullptr};
  }));
#endif
  return backends;
}

// Shared by the tests of the first fixture. TearDown removes it with DeleteEmptyKey, which refuses
// a key that has subkeys, so another scratch key still below it keeps it in place.
constexpr char16_t kScratchParent[] = u"Software\\QvConformance";

// The root handle has full access. A test that needs a right to be refused opens a second handle
// to the same key with Open(u"", access).
class RegistryConformance : public conformance::Suite<RegistryUnderTest> {
 protected:
  void SetUp() override {
    Suite::SetUp();
    // Set before anything can fail, because TearDown deletes by this path even when SetUp stops
    // early.
    m_path = std::u16string(kScratchParent) + u"\\" + conformance::UniqueName(u"scratch");
    (void)Reg().DeleteTree(HkeyCurrentUser(), m_path.c_str());
    uint32_t disposition = 0;
    // A failed ASSERT in SetUp makes googletest skip the test body but still run TearDown, which
    // then finds m_root null and does not close it.
    ASSERT_EQ(kSuccess, Reg().CreateKey(HkeyCurrentUser(), m_path.c_str(), kKeyAllAccess, nullptr,
                                        &m_root, &disposition));
    // A new key proves that nothing is left from an earlier run. Tests rely on this when they
    // expect exact lists of value names.
    ASSERT_EQ(kRegCreatedNewKey, disposition);
  }

  void TearDown() override {
    if (m_root) {
      EXPECT_EQ(kSuccess, Reg().CloseKey(m_root));
    }
    (void)Reg().DeleteTree(HkeyCurrentUser(), m_path.c_str());
    (void)Reg().DeleteEmptyKey(HkeyCurrentUser(), kScratchParent);
    // Checked last, after the root handle is closed. The ScopedKey objects of the test body are
    // gone by now, so a count above zero means a handle that nobody closed.
    if (Under().openHandles) {
      EXPECT_EQ(0u, Under().openHandles()) << "a test left a key open";
    }
  }

  Registry& Reg() { return *Under().registry; }
  RegKey Root() const { return m_root; }

  // Opens or creates a key below the scratch key; the owner closes it.
  ScopedKey Create(const char16_t* sub, uint32_t access = kKeyAllAccess,
                   uint32_t* disposition = nullptr) {
    ScopedKey key(Reg());
    // A googletest ASSERT works only in functions that return void, so a failure is recorded here
    // and the caller carries on with whatever key holds.
    EXPECT_EQ(kSuccess, Reg().CreateKey(m_root, sub, access, nullptr, key.put(), disposition));
    return key;
  }
  ScopedKey Open(const char16_t* sub, uint32_t access, Status expected = kSuccess) {
    ScopedKey key(Reg());
    EXPECT_EQ(expected, Reg().OpenKey(m_root, sub, access, key.put())) << "opening " << Narrow(sub);
    return key;
  }
  // Answers false for any failure to open, not just for a missing key. The handle is released on
  // return, so a check does not keep the key open during a later delete.
  bool Exists(const char16_t* sub) {
    ScopedKey key(Reg());
    return Reg().OpenKey(m_root, sub, kKeyRead, key.put()) == kSuccess;
  }

  void SetString(RegKey key, const char16_t* name, std::u16string_view text) {
    // Copied because a string_view need not end in a NUL, while the stored string data should
    // include one. The text "t" becomes 2 code units, so 4 bytes are written.
    std::u16string data(text);
    data.push_back(u'\0');
    ASSERT_EQ(kSuccess, Reg().SetValue(key, name, kRegSz, data.data(),
                                       static_cast<uint32_t>(data.size() * 2)));
  }
  void SetDword(RegKey key, const char16_t* name, uint32_t value) {
    // A failure here leaves this helper only. The calling test goes on and usually fails again at
    // its next read.
    ASSERT_EQ(kSuccess, Reg().SetValue(key, name, kRegDword, &value, sizeof value));
  }
  // The value's data, or the failing status.
  Status Query(RegKey key, const char16_t* name, std::vector<uint8_t>* data,
               uint32_t* type = nullptr) {
    // Asks twice: without a buffer to learn the size, then with a buffer of exactly that size. If
    // the first call fails, data is left as it was.
    uint32_t size = 0;
    // The bare test of s relies on kSuccess being zero, so that any other status returns early.
    if (Status s = Reg().QueryValue(key, name, nullptr, nullptr, &size)) return s;
    data->assign(size, 0);
    return Reg().QueryValue(key, name, type, data->data(), &size);
  }
  std::vector<std::u16string> ValueNames(RegKey key) {
    std::vector<std::u16string> names;
    for (uint32_t i = 0;; ++i) {
      char16_t name[256];
      // Goes in as the capacity with the NUL and comes back as the length without it. It is set
      // anew in each round because the call overwrites it.
      uint32_t chars = 256;
      Status s = Reg().EnumValue(key, i, name, &chars, nullptr, nullptr, nullptr);
      if (s == kErrorNoMoreItems) break;
      EXPECT_EQ(kSuccess, s) << "index " << i;
      // EXPECT does not stop the loop, so without this break an error that repeats at each index
      // would keep it running.
      if (s != kSuccess) break;
      names.emplace_back(name, chars);
    }
    return names;
  }

  // Turns a null name into an empty string, so a message can be built for the unnamed value or for
  // a call without a sub key.
  static std::string Narrow(const char16_t* s) { return conformance::Narrow(s ? s : u""); }

 private:
  std::u16string m_path;
  RegKey m_root = nullptr;
};

// --- Keys -----------------------------------------------------------------

TEST_P(RegistryConformance, CreateTellsNewFromExistingAndMakesIntermediateKeys) {
  uint32_t disposition = 0;
  auto created = Create(u"A\\B\\C", kKeyAllAccess, &disposition);
  EXPECT_EQ(kRegCreatedNewKey, disposition);
  auto again = Create(u"A\\B\\C", kKeyRead, &disposition);
  EXPECT_EQ(kRegOpenedExistingKey, disposition);
  auto middle = Create(u"A\\B", kKeyRead, &disposition);
  EXPECT_EQ(kRegOpenedExistingKey, disposition) << "intermediate key was not created";
  // Both keys are still open at this point, so equal handles could not be explained by a closed
  // one being reused.
  EXPECT_NE(created.get(), again.get()) << "each create hands out a handle of its own";
}

TEST_P(RegistryConformance, OpenOfMissingKeyFailsWithFileNotFoundAndLeavesResult) {
  // A marker that is never opened or closed. A backend that writes null, or anything else, to the
  // result on failure would change it.
  RegKey untouched = reinterpret_cast<RegKey>(uintptr_t{0x1234});
  // One path lacks its last key, the other already lacks the parent. Both must give the same
  // status.
  for (const char16_t* sub : {u"Missing", u"Missing\\Deeper"}) {
    RegKey result = untouched;
    EXPECT_EQ(kErrorFileNotFound, Reg().OpenKey(Root(), sub, kKeyRead, &result)) << Narrow(sub);
    EXPECT_EQ(untouched, result);
  }
}

TEST_P(RegistryConformance, EmptySubKeyOpensTheParentAgain) {
  // Written through the root handle and read through the other one, which shows that both refer to
  // the same key.
  SetDword(Root(), u"Marker", 7);
  auto again = Open(u"", kKeyRead);
  std::vector<uint8_t> data;
  EXPECT_EQ(kSuccess, Query(again.get(), u"Marker", &data));
}

TEST_P(RegistryConformance, KeyAndValueNamesIgnoreCaseAndKeepIt) {
  struct Case {
    const char16_t* created;
    const char16_t* lookedUp;
  };
  const Case cases[] = {
      {u"MixedCase", u"mixedCASE"},
      {u"Caf\u00e9 \u00c0", u"CAF\u00c9 \u00e0"},      // Latin-1 letters fold too
      {u"\u0444\u03b1\u0101", u"\u0424\u0391\u0100"},  // and Cyrillic, Greek, Latin Extended-A
  };
  // Each name serves as a key name and as a value name inside that key, so one row checks both
  // kinds of lookup.
  for (const auto& c : cases) {
    auto key = Create(c.created);
    auto found = Open(c.lookedUp, kKeyRead);
    SetDword(key.get(), c.created, 1);
    std::vector<uint8_t> data;
    EXPECT_EQ(kSuccess, Query(key.get(), c.lookedUp, &data)) << Narrow(c.created);
  }
  // Only the first row wrote into this key, so the list must hold exactly one name, spelled as
  // created and not as looked up.
  auto key = Open(u"MIXEDCASE", kKeyRead);
  EXPECT_EQ(std::vector<std::u16string>{u"MixedCase"}, ValueNames(key.get()))
      << "value name must keep the case it was created with";
}

TEST_P(RegistryConformance, DeleteKeyRefusesKeyWithSubkeys) {
  // The returned ScopedKey is a temporary and closes at the end of the statement, so no handle to
  // Child is open during the deletes.
  Create(u"Parent\\Child");
  EXPECT_EQ(kErrorAccessDenied, Reg().DeleteKey(Root(), u"Parent"));
  EXPECT_TRUE(Exists(u"Parent\\Child"));
  // The child has to go first. Once it is gone, the same call on Parent that was refused above
  // succeeds.
  EXPECT_EQ(kSuccess, Reg().DeleteKey(Root(), u"Parent\\Child"));
  EXPECT_EQ(kSuccess, Reg().DeleteKey(Root(), u"Parent"));
  EXPECT_FALSE(Exists(u"Parent"));
  EXPECT_EQ(kErrorFileNotFound, Reg().DeleteKey(Root(), u"Parent"));
}

TEST_P(RegistryConformance, DeleteKeyRemovesKeyWithValues) {
  auto key = Create(u"Leaf");
  SetDword(key.get(), u"V", 1);
  // Closes the handle before the delete, so this covers the plain case. Deleting a key that is
  // still open is covered by the next test.
  key.reset();
  EXPECT_EQ(kSuccess, Reg().DeleteKey(Root(), u"Leaf"));
  EXPECT_FALSE(Exists(u"Leaf"));
}

TEST_P(RegistryConformance, HandleOfDeletedKeyFailsWithKeyDeleted) {
  // Kept open across the delete on purpose: the calls below go through this handle, not through
  // the name.
  auto key = Create(u"Doomed");
  SetDword(key.get(), u"V", 1);
  ASSERT_EQ(kSuccess, Reg().DeleteKey(Root(), u"Doomed"));
  uint32_t value = 0;
  uint32_t size = sizeof value;
  EXPECT_EQ(kErrorKeyDeleted, Reg().QueryValue(key.get(), u"V", nullptr, &value, &size));
  EXPECT_EQ(kErrorKeyDeleted, Reg().SetValue(key.get(), u"V", kRegDword, &value, sizeof value));
  ScopedChangeEvent changed(Reg());
  // The event is not tied to a key, so creating it succeeds, and the failure that follows can only
  // come from the deleted key.
  ASSERT_EQ(kSuccess, Reg().CreateChangeEvent(changed.put()));
  EXPECT_EQ(kErrorKeyDeleted,
            Reg().NotifyChange(key.get(), false, kRegNotifyChangeLastSet, changed.get()));
  // Creating a key of the same name gives a new, empty key; the old handle
  // still refers to the deleted one.
  uint32_t disposition = 0;
  auto reborn = Create(u"Doomed", kKeyAllAccess, &disposition);
  EXPECT_EQ(kRegCreatedNewKey, disposition);
  EXPECT_EQ(kErrorKeyDeleted, Reg().SetValue(key.get(), u"V", kRegDword, &value, sizeof value));
  // The value V of the deleted key must not reappear under the same name.
  EXPECT_TRUE(ValueNames(reborn.get()).empty());
}

// --- Values ---------------------------------------------------------------

TEST_P(RegistryConformance, QueryReportsTypeAndSizeAndRefusesSmallBuffers) {
  const std::u16string text = u"wendal";
  SetString(Root(), u"Text", text);
  const uint32_t stored = static_cast<uint32_t>((text.size() + 1) * 2);  // 14 bytes

  struct Case {
    const char* what;
    bool withBuffer;
    uint32_t capacity;
    Status status;
  };
  const Case cases[] = {
      {"size only", false, 0, kSuccess},
      {"exact buffer", true, stored, kSuccess},
      {"larger buffer", true, stored + 10, kSuccess},
      {"one byte short", true, stored - 1, kErrorMoreData},
      {"empty buffer", true, 0, kErrorMoreData},
  };
  for (const auto& c : cases) {
    // At 64 bytes the buffer is larger than the biggest capacity passed, 24, so a backend that
    // ignores the capacity still writes inside it.
    std::vector<uint8_t> buffer(64, 0xAB);
    // Goes in as the capacity and comes back as the size needed. In the row that is one byte
    // short, 13 goes in and 14 comes back together with kErrorMoreData.
    uint32_t size = c.capacity;
    uint32_t type = 0;
    // A null buffer with capacity 0 is a question about the size and succeeds. A real buffer with
    // capacity 0 is one that is too small and fails.
    Status s =
        Reg().QueryValue(Root(), u"Text", &type, c.withBuffer ? buffer.data() : nullptr, &size);
    EXPECT_EQ(c.status, s) << c.what;
    EXPECT_EQ(stored, size) << c.what << ": the size reported is the size needed";
    if (s == kSuccess) {
      EXPECT_EQ(kRegSz, type) << c.what;
      if (c.withBuffer) {
        // The NUL is appended for the comparison, so the stored terminator is checked along with
        // the text.
        EXPECT_EQ(0, std::memcmp(buffer.data(), (text + u'\0').data(), stored)) << c.what;
      }
    }
  }
  uint32_t size = 0;
  EXPECT_EQ(kErrorFileNotFound, Reg().QueryValue(Root(), u"Absent", nullptr, nullptr, &size));
}

TEST_P(RegistryConformance, UnnamedValueIsReachedByNullOrEmptyName) {
  SetDword(Root(), nullptr, 42);
  std::vector<uint8_t> data;
  ASSERT_EQ(kSuccess, Query(Root(), u"", &data));
  // An ASSERT, because the memcpy below would read past the end of shorter data.
  ASSERT_EQ(4u, data.size());
  uint32_t value;
  std::memcpy(&value, data.data(), 4);
  EXPECT_EQ(42u, value);
}

TEST_P(RegistryConformance, LargeAndEmptyValuesRoundTrip) {
  // This makes 1572867 bytes, an odd count, so a backend that rounds to whole code units or words
  // would not return the same size.
  std::vector<uint8_t> big(1536 * 1024 + 3);
  // Since 7 is odd, each run of 256 bytes holds every byte value once: index 37 gives 259, stored
  // as 3. Data shifted by a few bytes therefore does not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(kSuccess, Reg().SetValue(Root(), u"Big", kRegBinary, big.data(),
                                     static_cast<uint32_t>(big.size())));
  // Null data is allowed here because the size is 0. The value must exist afterwards with no data,
  // which is not the same as being absent.
  ASSERT_EQ(kSuccess, Reg().SetValue(Root(), u"Empty", kRegBinary, nullptr, 0));
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_EQ(kSuccess, Query(Root(), u"Big", &data, &type));
  EXPECT_EQ(kRegBinary, type);
  EXPECT_TRUE(data == big);
  // The vector still holds the large value, so it ends up empty only if Query really saw a size of
  // 0.
  ASSERT_EQ(kSuccess, Query(Root(), u"Empty", &data));
  EXPECT_TRUE(data.empty());
}

TEST_P(RegistryConformance, EnumerationOrderOverwriteAndDelete) {
  // The creation order differs from the alphabetical one, which would be alpha, beta, Mid, Zeta
  // without regard to case. A mix-up between the two orders shows.
  const std::vector<std::u16string> created = {u"Zeta", u"alpha", u"Mid", u"beta"};
  for (const auto& name : created) SetDword(Root(), name.c_str(), 1);
  // Backends may list values in different orders, so Differences() turns the creation order into
  // the one expected of the backend under test.
  EXPECT_EQ(Differences().EnumerationOrder(created), ValueNames(Root()));

  // Overwriting keeps a value in its place.
  SetDword(Root(), u"alpha", 2);
  EXPECT_EQ(Differences().EnumerationOrder(created), ValueNames(Root()));

  // Deleting the value at index 1 moves the following ones up by one.
  auto before = ValueNames(Root());
  // The name comes from the list the backend itself gave, so the test holds whichever order that
  // is.
  ASSERT_EQ(kSuccess, Reg().DeleteValue(Root(), before[1].c_str()));
  before.erase(before.begin() + 1);
  EXPECT_EQ(before, ValueNames(Root()));
}

TEST_P(RegistryConformance, EnumerationBuffers) {
  SetString(Root(), u"Name", u"data");  // 4-character name, 10 bytes of data
  struct Case {
    const char* what;
    uint32_t nameCapacity;
    bool withData;
    uint32_t dataCapacity;
    Status status;
  };
  const Case cases[] = {
      {"everything fits", 5, true, 10, kSuccess},
      {"no data asked for", 5, false, 0, kSuccess},
      {"name without room for NUL", 4, true, 10, kErrorMoreData},
      {"data one byte short", 5, true, 9, kErrorMoreData},
  };
  for (const auto& c : cases) {
    char16_t name[8] = {};
    // The capacity counts the NUL but the result does not: for "Name", 5 goes in and 4 comes out,
    // while a capacity of 4 is refused.
    uint32_t chars = c.nameCapacity;
    uint8_t data[16] = {};
    uint32_t dataSize = c.dataCapacity;
    uint32_t type = 0;
    // When no data is wanted, the buffer and its size pointer are both null.
    Status s = Reg().EnumValue(Root(), 0, name, &chars, &type, c.withData ? data : nullptr,
                               c.withData ? &dataSize : nullptr);
    EXPECT_EQ(c.status, s) << c.what;
    if (s == kSuccess) {
      EXPECT_EQ(4u, chars) << c.what;
      EXPECT_EQ(std::u16string(u"Name"), std::u16string(name)) << c.what;
      EXPECT_EQ(kRegSz, type) << c.what;
    }
  }
  char16_t name[8];
  uint32_t chars = 8;
  // The key holds a single value, so index 1 is the first one past the end. This is the status
  // that ends the loop in ValueNames.
  EXPECT_EQ(kErrorNoMoreItems, Reg().EnumValue(Root(), 1, name, &chars, nullptr, nullptr, nullptr));
}

TEST_P(RegistryConformance, DeletedValueIsGone) {
  SetDword(Root(), u"Gone", 1);
  // Deletes under another spelling, so the delete has to ignore case as lookups do.
  EXPECT_EQ(kSuccess, Reg().DeleteValue(Root(), u"GONE"));
  std::vector<uint8_t> data;
  EXPECT_EQ(kErrorFileNotFound, Query(Root(), u"Gone", &data));
  EXPECT_EQ(kErrorFileNotFound, Reg().DeleteValue(Root(), u"Gone"));
}

// --- Access rights ----------------------------------------------------------

TEST_P(RegistryConformance, HandleRightsLimitWhatItCanDo) {
  // Written through the root handle, so the rows with read access have something to find at index
  // 0.
  SetDword(Root(), u"V", 1);
  struct Case {
    const char* what;
    uint32_t access;
    bool canRead;
    bool canWrite;
  };
  const Case cases[] = {
      {"KEY_READ", kKeyRead, true, false},
      {"KEY_WRITE", kKeyWrite, false, true},
      {"KEY_QUERY_VALUE", kKeyQueryValue, true, false},
      {"KEY_SET_VALUE", kKeySetValue, false, true},
      {"KEY_READ | KEY_WRITE", kKeyReadWrite, true, true},
      {"KEY_ALL_ACCESS", kKeyAllAccess, true, true},
      {"MAXIMUM_ALLOWED", kMaximumAllowed, true, true},
  };
  for (const auto& c : cases) {
    // An empty sub key gives a further handle to the scratch key that carries just the rights of
    // this row.
    auto key = Open(u"", c.access);
    uint32_t value = 0, size = sizeof value;
    char16_t name[8];
    uint32_t chars = 8;
    Status read = c.canRead ? kSuccess : kErrorAccessDenied;
    Status write = c.canWrite ? kSuccess : kErrorAccessDenied;
    EXPECT_EQ(read, Reg().QueryValue(key.get(), u"V", nullptr, &value, &size)) << c.what;
    EXPECT_EQ(read, Reg().EnumValue(key.get(), 0, name, &chars, nullptr, nullptr, nullptr))
        << c.what;
    // W is written and then deleted, so each row leaves only V behind and the next starts from the
    // same state.
    EXPECT_EQ(write, Reg().SetValue(key.get(), u"W", kRegDword, &value, sizeof value)) << c.what;
    // In the rows without write access W does not exist, yet the answer must be
    // kErrorAccessDenied: the right is checked before the name is looked up.
    EXPECT_EQ(write, Reg().DeleteValue(key.get(), u"W")) << c.what;
  }
}

// --- Tree helpers -----------------------------------------------------------

TEST_P(RegistryConformance, CopyTreeCopiesValuesAndSubkeys) {
  auto src = Create(u"Src");
  SetString(src.get(), u"Top", u"t");
  auto deep = Create(u"Src\\One\\Two");
  SetDword(deep.get(), u"Deep", 2);
  auto dest = Create(u"Dest");
  SetDword(dest.get(), u"Top", 9);  // overwritten by the copy
  SetDword(dest.get(), u"Own", 3);  // kept

  // The copy merges into Dest: values of the same name are replaced, others stay, and missing
  // subkeys are created.
  ASSERT_EQ(kSuccess, Reg().CopyTree(Root(), u"Src", dest.get()));

  std::vector<uint8_t> data;
  uint32_t type = 0;
  // Top was a DWORD in Dest, so finding kRegSz shows that the type was replaced too, not only the
  // bytes.
  ASSERT_EQ(kSuccess, Query(dest.get(), u"Top", &data, &type));
  EXPECT_EQ(kRegSz, type);
  EXPECT_EQ(kSuccess, Query(dest.get(), u"Own", &data));
  auto copied = Open(u"Dest\\One\\Two", kKeyRead);
  EXPECT_EQ(kSuccess, Query(copied.get(), u"Deep", &data));
  EXPECT_TRUE(Exists(u"Src\\One\\Two")) << "the source stays";

  EXPECT_EQ(kErrorFileNotFound, Reg().CopyTree(Root(), u"NoSuchKey", dest.get()));
}

TEST_P(RegistryConformance, CopyTreeWithoutSubKeyCopiesTheKeyItself) {
  auto src = Create(u"Src");
  SetDword(src.get(), u"V", 1);
  Create(u"Src\\Sub");
  auto dest = Create(u"Dest");
  // With a null sub key the source is the key behind the handle. Its contents land directly in
  // Dest, without a level named Src.
  ASSERT_EQ(kSuccess, Reg().CopyTree(src.get(), nullptr, dest.get()));
  std::vector<uint8_t> data;
  EXPECT_EQ(kSuccess, Query(dest.get(), u"V", &data));
  EXPECT_TRUE(Exists(u"Dest\\Sub"));
}

TEST_P(RegistryConformance, DeleteTreeWithoutSubKeyEmptiesAndKeepsTheKey) {
  auto key = Create(u"Tree");
  SetDword(key.get(), u"V", 1);
  Create(u"Tree\\A\\B");
  Create(u"Tree\\C");
  // A null sub key clears the key behind the handle but cannot remove that key itself; the sub key
  // form in the next test removes the named key too.
  ASSERT_EQ(kSuccess, Reg().DeleteTree(key.get(), nullptr));
  EXPECT_TRUE(Exists(u"Tree"));
  EXPECT_FALSE(Exists(u"Tree\\A"));
  EXPECT_FALSE(Exists(u"Tree\\C"));
  EXPECT_TRUE(ValueNames(key.get()).empty());
  // The key still works through the same handle.
  SetDword(key.get(), u"After", 1);
}

TEST_P(RegistryConformance, DeleteTreeWithSubKeyRemovesIt) {
  Create(u"Tree\\A\\B");
  ASSERT_EQ(kSuccess, Reg().DeleteTree(Root(), u"Tree"));
  EXPECT_FALSE(Exists(u"Tree"));
  // A missing tree is reported as an error. SetUp ignores this result, since its scratch key is
  // normally absent.
  EXPECT_EQ(kErrorFileNotFound, Reg().DeleteTree(Root(), u"Tree"));
}

TEST_P(RegistryConformance, DeleteEmptyKey) {
  Create(u"Empty");
  EXPECT_EQ(kSuccess, Reg().DeleteEmptyKey(Root(), u"Empty"));
  EXPECT_FALSE(Exists(u"Empty"));

  Create(u"WithSub\\Sub");
  // DeleteKey answers the same situation with kErrorAccessDenied, so callers must not expect one
  // status from both.
  EXPECT_EQ(kErrorKeyHasChildren, Reg().DeleteEmptyKey(Root(), u"WithSub"));
  EXPECT_TRUE(Exists(u"WithSub"));

  auto withValue = Create(u"WithValue");
  SetDword(withValue.get(), u"V", 1);
  withValue.reset();
  // Backends differ on whether values alone keep a key from being deleted. The status and the
  // effect on the key are checked separately, and both expectations come from Differences().
  EXPECT_EQ(Differences().DeleteEmptyKeyWithValuesStatus(),
            Reg().DeleteEmptyKey(Root(), u"WithValue"));
  EXPECT_EQ(!Differences().DeleteEmptyKeyWithValuesRemovesKey(), Exists(u"WithValue"));

  EXPECT_EQ(kErrorFileNotFound, Reg().DeleteEmptyKey(Root(), u"NoSuchKey"));
}

TEST_P(RegistryConformance, FlushSucceeds) {
  SetDword(Root(), u"V", 1);
  EXPECT_EQ(kSuccess, Reg().FlushKey(Root()));
  // The right to query values is enough for a flush; no write access is needed.
  auto key = Open(u"", kKeyQueryValue);
  EXPECT_EQ(kSuccess, Reg().FlushKey(key.get()));
}

// --- Change notification through an event ----------------------------------

TEST_P(RegistryConformance, ArmedNotificationSignalsItsEventAtTheNextChangeOnce) {
  auto watched = Open(u"", kKeyRead);
  // Changes go through a separate handle, so the watching handle needs no right to write.
  auto writer = Open(u"", kKeyWrite);
  ScopedChangeEvent changed(Reg());
  ASSERT_EQ(kSuccess, Reg().CreateChangeEvent(changed.put()));

  // A change made before the notification is armed does not count.
  SetDword(writer.get(), u"Before", 1);
  ASSERT_EQ(kSuccess,
            Reg().NotifyChange(watched.get(), false, kRegNotifyChangeLastSet, changed.get()));
  // A timeout of 0 only looks at the state of the event, so this shows at once that the earlier
  // change was not counted.
  EXPECT_EQ(kWaitTimeout, Reg().WaitForChangeEvent(changed.get(), 0));

  // One made after it signals the event, even though nobody waited yet.
  SetDword(writer.get(), u"After", 1);
  // The long timeout is an upper limit. A signal ends the wait early, and a missing one fails the
  // test instead of hanging it.
  EXPECT_EQ(kWaitObject0, Reg().WaitForChangeEvent(changed.get(), 5000));
  // The wait reset the event.
  EXPECT_EQ(kWaitTimeout, Reg().WaitForChangeEvent(changed.get(), 0));

  // Armed again, a deletion counts as a change too.
  ASSERT_EQ(kSuccess,
            Reg().NotifyChange(watched.get(), false, kRegNotifyChangeLastSet, changed.get()));
  // An armed notification is good for one change, so without the second NotifyChange above this
  // delete would go unnoticed.
  ASSERT_EQ(kSuccess, Reg().DeleteValue(writer.get(), u"Before"));
  EXPECT_EQ(kWaitObject0, Reg().WaitForChangeEvent(changed.get(), 5000));
}

TEST_P(RegistryConformance, ArmedNotificationIgnoresASubkeyUnlessTheSubtreeIsWatched) {
  auto watched = Open(u"", kKeyRead);
  // Created before the notification is armed, so creating it cannot be what signals the event.
  auto child = Create(u"Child");
  ScopedChangeEvent changed(Reg());
  ASSERT_EQ(kSuccess, Reg().CreateChangeEvent(changed.put()));
  ASSERT_EQ(kSuccess,
            Reg().NotifyChange(watched.get(), false, kRegNotifyChangeLastSet, changed.get()));
  SetDword(child.get(), u"Deep", 1);
  // Waits a little instead of only polling, so a wrong signal that arrives late is still caught.
  EXPECT_EQ(kWaitTimeout, Reg().WaitForChangeEvent(changed.get(), 100));

  // Through a handle of its own: a second notification armed through the
  // same handle while the first is pending is not the same on every
  // registry.
  auto watchedTree = Open(u"", kKeyRead);
  // A separate event as well, so a signal can only belong to the subtree watch and not to the
  // first one, which is still pending.
  ScopedChangeEvent subtree(Reg());
  ASSERT_EQ(kSuccess, Reg().CreateChangeEvent(subtree.put()));
  ASSERT_EQ(kSuccess,
            Reg().NotifyChange(watchedTree.get(), true, kRegNotifyChangeLastSet, subtree.get()));
  SetDword(child.get(), u"Deep", 2);
  EXPECT_EQ(kWaitObject0, Reg().WaitForChangeEvent(subtree.get(), 5000));
}

TEST_P(RegistryConformance, ArmingNeedsTheNotifyRight) {
  // May read and write values but lacks the notify right, so the refusal below comes from that
  // missing right alone.
  auto key = Open(u"", kKeyQueryValue | kKeySetValue);
  ScopedChangeEvent changed(Reg());
  ASSERT_EQ(kSuccess, Reg().CreateChangeEvent(changed.put()));
  EXPECT_EQ(kErrorAccessDenied,
            Reg().NotifyChange(key.get(), false, kRegNotifyChangeLastSet, changed.get()));
}

// The queue worker deletes a value whose data is too large by the name that
// this enumeration gives back.
TEST_P(RegistryConformance, EnumerationGivesTheNameOfAValueWhoseDataDoesNotFit) {
  std::vector<uint8_t> big(4096, 0x5A);
  ASSERT_EQ(kSuccess, Reg().SetValue(Root(), u"Oversized", kRegBinary, big.data(),
                                     static_cast<uint32_t>(big.size())));
  char16_t name[64];
  // Filled with a visible character so that the NUL checked at name[9] must have been written by
  // the call.
  std::fill(std::begin(name), std::end(name), u'#');
  uint32_t chars = 64;
  uint8_t data[16];
  uint32_t dataSize = sizeof data;
  // The name has plenty of room and only the data is too large, with 4096 bytes for a buffer of
  // 16. The name must be filled in although the call fails.
  EXPECT_EQ(kErrorMoreData, Reg().EnumValue(Root(), 0, name, &chars, nullptr, data, &dataSize));
  EXPECT_EQ(std::u16string(u"Oversized"), std::u16string(name, 9));
  EXPECT_EQ(u'\0', name[9]) << "the name ends with its NUL";
  // Deleting by that name removes the value.
  EXPECT_EQ(kSuccess, Reg().DeleteValue(Root(), name));
  EXPECT_TRUE(ValueNames(Root()).empty());
}

// --- Links ----------------------------------------------------------------
// A link's target is named below HKEY_LOCAL_MACHINE, so these work below a
// scratch key there.

class RegistryLinkConformance : public conformance::Suite<RegistryUnderTest> {
 protected:
  void SetUp() override {
    Suite::SetUp();
    m_base = std::u16string(u"Software\\QvLinkConformance\\") + conformance::UniqueName(u"links");
    (void)Reg().DeleteTree(HkeyLocalMachine(), m_base.c_str());
    ASSERT_EQ(kSuccess, Reg().CreateKey(HkeyLocalMachine(), m_base.c_str(), kKeyAllAccess, nullptr,
                                        &m_root, nullptr));
    RegKey target = nullptr;
    // Creates Target on the way as an intermediate key. The handle refers to Sub, so Target is
    // opened separately below to receive its value.
    ASSERT_EQ(kSuccess,
              Reg().CreateKey(m_root, u"Target\\Sub", kKeyAllAccess, nullptr, &target, nullptr));
    EXPECT_EQ(kSuccess, Reg().CloseKey(target));
    ASSERT_EQ(kSuccess, Reg().OpenKey(m_root, u"Target", kKeyAllAccess, &target));
    const uint32_t one = 1;
    // The marker that tells target and link apart: it is visible through a followed link but not
    // in the link key itself.
    EXPECT_EQ(kSuccess, Reg().SetValue(target, u"InTarget", kRegDword, &one, sizeof one));
    EXPECT_EQ(kSuccess, Reg().CloseKey(target));
  }
  void TearDown() override {
    // Null if SetUp failed before the key was made.
    if (m_root) EXPECT_EQ(kSuccess, Reg().CloseKey(m_root));
    (void)Reg().DeleteTree(HkeyLocalMachine(), m_base.c_str());
    (void)Reg().DeleteEmptyKey(HkeyLocalMachine(), u"Software\\QvLinkConformance");
    if (Under().openHandles) EXPECT_EQ(0u, Under().openHandles()) << "a test left a key open";
  }

  Registry& Reg() { return *Under().registry; }
  // Gives a path relative to HKEY_LOCAL_MACHINE, the form CreateLink takes here. The data stored
  // in the link has kRegistryMachinePrefix in front of it.
  std::u16string TargetPath(const char16_t* sub = u"Target") const { return m_base + u"\\" + sub; }
  bool Has(RegKey key, const char16_t* value) {
    // With all outputs null this asks only whether the value can be queried; any failure counts as
    // absent.
    return Reg().QueryValue(key, value, nullptr, nullptr, nullptr) == kSuccess;
  }
  bool TargetThere() {
    ScopedKey key(Reg());
    // Opens without following, so a link that had taken the name Target would not pass as the real
    // key. Has runs only when the open succeeded.
    return Reg().OpenKeyNoFollow(m_root, u"Target", kKeyRead, key.put()) == kSuccess &&
           Has(key.get(), u"InTarget");
  }

  std::u16string m_base;
  RegKey m_root = nullptr;
};

TEST_P(RegistryLinkConformance, APathThroughALinkReachesItsTargetUnlessAskedNotTo) {
  ASSERT_EQ(kSuccess, Reg().CreateLink(m_root, u"Link", TargetPath().c_str()));
  // A name that is taken is refused even when the existing link has the same target.
  EXPECT_EQ(kErrorAlreadyExists, Reg().CreateLink(m_root, u"Link", TargetPath().c_str()));

  ScopedKey followed(Reg());
  ASSERT_EQ(kSuccess, Reg().OpenKey(m_root, u"Link", kKeyRead, followed.put()));
  EXPECT_TRUE(Has(followed.get(), u"InTarget"));
  EXPECT_FALSE(Reg().IsLinkKey(followed.get())) << "the target is no link";

  // An open and a create must treat an existing link alike, so both go through the same checks.
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "open");
    ScopedKey link(Reg());
    uint32_t disposition = 0;
    // Only the create fills in disposition, hence the condition on the check that follows.
    ASSERT_EQ(kSuccess, create ? Reg().CreateKeyNoFollow(m_root, u"Link", kKeyRead, nullptr,
                                                         link.put(), &disposition)
                               : Reg().OpenKeyNoFollow(m_root, u"Link", kKeyRead, link.put()));
    if (create) EXPECT_EQ(kRegOpenedExistingKey, disposition);
    EXPECT_TRUE(Reg().IsLinkKey(link.get()));
    EXPECT_FALSE(Has(link.get(), u"InTarget")) << "the link itself, not its target";
    uint32_t type = 0, size = 0;
    EXPECT_EQ(kSuccess,
              Reg().QueryValue(link.get(), kSymbolicLinkValueName, &type, nullptr, &size));
    EXPECT_EQ(kRegLink, type);
    // Two bytes for each code unit and none added for a NUL, unlike the string data that SetString
    // writes.
    EXPECT_EQ((std::u16string(kRegistryMachinePrefix) + TargetPath()).size() * 2, size)
        << "the kernel's path, without a terminator";
  }
  // Links on the way are followed even so.
  ScopedKey through(Reg());
  // Sub exists only below Target, so this succeeds only if the link in the middle of the path was
  // followed. Not following applies to the last name alone.
  EXPECT_EQ(kSuccess, Reg().OpenKeyNoFollow(m_root, u"Link\\Sub", kKeyRead, through.put()));
  // A plain key is none.
  ScopedKey plain(Reg());
  ASSERT_EQ(kSuccess, Reg().OpenKeyNoFollow(m_root, u"Target", kKeyRead, plain.put()));
  EXPECT_FALSE(Reg().IsLinkKey(plain.get()));
}

// How a link goes: by its name, the target goes (and the link stays);
// through a handle opened without following, the link goes (and the target
// stays).
TEST_P(RegistryLinkConformance, DeletingByNameReachesTheTargetDeletingTheOpenedLinkDoesNot) {
  ASSERT_EQ(kSuccess, Reg().CreateLink(m_root, u"ByHandle", TargetPath().c_str()));
  ScopedKey link(Reg());
  // Asks for the delete right as well, because DeleteOpenedKey works on the handle and its rights.
  ASSERT_EQ(kSuccess, Reg().OpenKeyNoFollow(m_root, u"ByHandle", kKeyRead | kDelete, link.put()));
  EXPECT_EQ(kSuccess, Reg().DeleteOpenedKey(link.get()));
  // Lets go of the deleted key before its name is looked up again.
  link.reset();
  ScopedKey gone(Reg());
  EXPECT_EQ(kErrorFileNotFound, Reg().OpenKeyNoFollow(m_root, u"ByHandle", kKeyRead, gone.put()));
  EXPECT_TRUE(TargetThere());

  // A key with subkeys is not deleted through its handle.
  ScopedKey target(Reg());
  ASSERT_EQ(kSuccess, Reg().OpenKey(m_root, u"Target", kKeyRead | kDelete, target.put()));
  // Target still has Sub below it. The status is the same one that DeleteKey gives for a key with
  // subkeys.
  EXPECT_EQ(kErrorAccessDenied, Reg().DeleteOpenedKey(target.get()));
  target.reset();

  // A second target without subkeys, so that nothing stands in the way of the delete by name, and
  // Target stays intact.
  ASSERT_EQ(kSuccess,
            Reg().CreateKey(m_root, u"Target2", kKeyRead, nullptr, target.put(), nullptr));
  target.reset();
  ASSERT_EQ(kSuccess, Reg().CreateLink(m_root, u"ByName", TargetPath(u"Target2").c_str()));
  // Removes Target2 and leaves ByName pointing at nothing.
  EXPECT_EQ(kSuccess, Reg().DeleteKey(m_root, u"ByName"));
  EXPECT_EQ(kErrorFileNotFound, Reg().OpenKeyNoFollow(m_root, u"Target2", kKeyRead, gone.put()))
      << "the name of a link reaches its target";
  ScopedKey stays(Reg());
  // The link can still be opened only because it is not followed; following it would end in
  // kErrorFileNotFound now that its target is gone.
  EXPECT_EQ(kSuccess, Reg().OpenKeyNoFollow(m_root, u"ByName", kKeyRead, stays.put()));
}

TEST_P(RegistryLinkConformance, ACreateThroughALinkToNothingMakesTheTarget) {
  // A link can be made before its target exists, since the path is not resolved at this point.
  ASSERT_EQ(kSuccess, Reg().CreateLink(m_root, u"Dangling", TargetPath(u"Missing").c_str()));
  ScopedKey key(Reg());
  EXPECT_EQ(kErrorFileNotFound, Reg().OpenKey(m_root, u"Dangling", kKeyRead, key.put()));
  uint32_t disposition = 0;
  EXPECT_EQ(kSuccess,
            Reg().CreateKey(m_root, u"Dangling", kKeyRead, nullptr, key.put(), &disposition));
  // The new key reported here is the target. The link existed already.
  EXPECT_EQ(kRegCreatedNewKey, disposition);
  ScopedKey made(Reg());
  // Opened by its own name and without the link, which shows that the key was made at the place
  // the link names.
  EXPECT_EQ(kSuccess, Reg().OpenKeyNoFollow(m_root, u"Missing", kKeyRead, made.put()));
}

TEST_P(RegistryLinkConformance, SubkeysEnumerateByNameAndAShortBufferIsRefused) {
  ASSERT_EQ(kSuccess, Reg().CreateLink(m_root, u"Link", TargetPath().c_str()));
  std::vector<std::u16string> names;
  for (uint32_t i = 0;; ++i) {
    char16_t name[256];
    uint32_t chars = 256;
    const Status s = Reg().EnumKey(m_root, i, name, &chars);
    if (s == kErrorNoMoreItems) break;
    ASSERT_EQ(kSuccess, s);
    names.emplace_back(name, chars);
  }
  // Sorted because the order of subkeys is not part of what is checked here.
  std::sort(names.begin(), names.end());
  // The link is listed under its own name beside its target. Sub is missing because only direct
  // subkeys are listed.
  EXPECT_EQ((std::vector<std::u16string>{u"Link", u"Target"}), names);
  char16_t small[4];
  uint32_t chars = 4;
  // The buffer is too small whichever subkey a backend puts at index 1: "Link" needs 5 code units
  // and "Target" 7, but only 4 are offered.
  EXPECT_EQ(kErrorMoreData, Reg().EnumKey(m_root, 1, small, &chars)) << "\"Target\" needs 7";
  ScopedKey noRight(Reg());
  // The right to query values does not include the one to list subkeys.
  ASSERT_EQ(kSuccess, Reg().OpenKey(m_root, u"", kKeyQueryValue, noRight.put()));
  // Set again because the refused call above took it as in and out parameter, and a small capacity
  // must not be what fails the next call.
  chars = 256;
  char16_t name[256];
  EXPECT_EQ(kErrorAccessDenied, Reg().EnumKey(noRight.get(), 0, name, &chars));
}

QV_CONFORMANCE_SUITE(RegistryConformance, Backends());
QV_CONFORMANCE_SUITE(RegistryLinkConformance, Backends());

}  // namespace
}  // namespace qv
