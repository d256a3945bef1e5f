// The details store against the real registry: connections' names as
// value names, the registry's own case rule in the stale walk, a blob at
// its bound stored whole, and a value past the bound refused by the query
// rather than read; the key as the service opens it, made with its own
// access list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry.h"
#include "platform/win32/win32_platform.h"
#include "status/details_store.h"

namespace qv {
namespace {

PrinterInfo Printer(std::u16string name) {
  PrinterInfo p;
  p.printerName = std::move(name);
  return p;
}

// Near the bound: every list full of the longest texts.
PrinterDetails Large() {
  PrinterDetails d;
  for (int i = 0; i < 100; ++i) {
    // The fill byte runs from 0x80 to 0xE3, a different one for each item and all outside ASCII,
    // so the texts must survive as raw bytes.
    const std::string text(kMaxDetailsText, static_cast<char>(0x80 + i));
    d.supplies.push_back({text, 3, 3, 19, text, i, 100, static_cast<uint8_t>(i)});
    d.alerts.push_back({1, 1, 1, i, 1, text, 1u});
  }
  d.readTime = 1;
  return d;
}

// Works on the machine's real details key, so it needs the right to write under
// HKEY_LOCAL_MACHINE, and two runs at once would disturb each other. The tree is deleted both
// before and after each test, because a run that was broken off leaves its values behind.
class DetailsStoreWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)registry.DeleteTree(HkeyLocalMachine(), kDetailsPath);  // leftovers
    ASSERT_EQ(registry.OpenOrCreateKey(HkeyLocalMachine(), kDetailsPath, kKeyReadWrite, &key),
              kSuccess);
  }
  void TearDown() override {
    // Closed before the tree is deleted, since Windows keeps a deleted key around until its last
    // handle is closed.
    key.reset();
    (void)registry.DeleteTree(HkeyLocalMachine(), kDetailsPath);
  }

  // Walks the real key by index and takes the first call that does not succeed as the end. A name
  // that does not fit the buffer would therefore cut the list short, so names in these tests must
  // stay under 512 characters.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (uint32_t index = 0;; ++index) {
      char16_t name[512];
      // Capacity on the way in and length on the way out, so it is set again each round; otherwise
      // the last name's length would limit the next one.
      uint32_t chars = 512;
      if (registry.EnumValue(key.get(), index, name, &chars, nullptr, nullptr, nullptr) != kSuccess)
        break;
      names.emplace_back(name, chars);
    }
    return names;
  }

  // Owns the registry that the next two members refer to. Members are destroyed in reverse order,
  // so the key is closed while the registry still exists.
  std::unique_ptr<Win32Platform> win32 = CreateWin32Platform();
  Registry& registry = *win32->Get().registry;
  ScopedKey key{registry};
};

TEST_F(DetailsStoreWin32, ConnectionsAreFoundByTheirNames) {
  DetailsStore store(registry, key.get());
  PrinterDetails d;
  d.model = "Brightmoor";
  d.readTime = 1;
  for (const char16_t* name : {u"\\\\srv\\Office", u"\\\\srv\\Hall", u"Local"}) {
    // Narrowed character by character, which is right only because these names are ASCII.
    d.serialNumber = std::string(name, name + std::char_traits<char16_t>::length(name));
    ASSERT_EQ(store.Store(name, d), DetailsWrite::kWritten);
  }
  PrinterDetails back;
  // Asked for in another case. The registry matches value names without regard to case, and the
  // serial number shows which value answered.
  ASSERT_EQ(store.Load(u"\\\\SRV\\office", back), DetailsLoad::kFound);
  EXPECT_EQ(back.serialNumber, "\\\\srv\\Office");
  // The loop left "Local" in d. With the serial number put back, only the read time differs from
  // what is stored for this connection.
  d.serialNumber = "\\\\srv\\Office";
  d.readTime = 2;
  EXPECT_EQ(DetailsStore(registry, key.get()).Store(u"\\\\srv\\Office", d),
            DetailsWrite::kUnchanged);

  // Hall is not in the list and goes; the other two match despite their case and keep their stored
  // spelling.
  store.RemoveStale({Printer(u"\\\\SRV\\OFFICE"), Printer(u"local")});
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\\\\srv\\Office", u"Local"}));
}

TEST_F(DetailsStoreWin32, ABlobAtItsBoundIsStoredWhole) {
  DetailsStore store(registry, key.get());
  const PrinterDetails large = Large();
  ASSERT_EQ(store.Store(u"\\\\srv\\Big", large), DetailsWrite::kWritten);
  PrinterDetails back;
  ASSERT_EQ(store.Load(u"\\\\srv\\Big", back), DetailsLoad::kFound);
  // Exactly the count limit: the size bound took no further supplies away.
  EXPECT_EQ(back.supplies.size(), kMaxDetailsSupplies);
  EXPECT_EQ(back.supplies.size() + back.suppliesLeftOut, 100u);
  // Only the sum is fixed here, since how many alerts remain is left to the store.
  EXPECT_EQ(back.alerts.size() + back.alertsLeftOut, 100u);
  EXPECT_EQ(store.Store(u"\\\\srv\\Big", large), DetailsWrite::kUnchanged);
}

TEST_F(DetailsStoreWin32, AValuePastTheBoundIsNotRead) {
  std::vector<uint8_t> oversized(kMaxDetailsSize + 1, 0);
  PrinterDetails empty;
  std::vector<uint8_t> header;
  EncodeDetails(empty, header);
  // The start is a genuine encoding of empty details, so the length alone, one byte over the
  // limit, marks the value as bad.
  std::copy(header.begin(), header.end(), oversized.begin());
  // Set through the registry directly, as Store keeps its blobs within the bound.
  ASSERT_EQ(registry.SetValue(key.get(), u"P", kRegBinary, oversized.data(),
                              static_cast<uint32_t>(oversized.size())),
            kSuccess);
  DetailsStore store(registry, key.get());
  PrinterDetails d;
  EXPECT_EQ(store.Load(u"P", d), DetailsLoad::kCorrupt);
  EXPECT_EQ(store.Store(u"P", Large()), DetailsWrite::kWritten);
  EXPECT_EQ(store.Load(u"P", d), DetailsLoad::kFound);
}

// The key as a pass opens it: not made without create, made with create
// and given the system and the administrators full control, the users
// read, nothing inherited; opened as it is the next time.
TEST(DetailsKeyWin32, MadeWithItsOwnAccessList) {
  std::unique_ptr<Win32Platform> win32 = CreateWin32Platform();
  Registry& registry = *win32->Get().registry;
  Security& security = *win32->Get().security;
  (void)registry.DeleteTree(HkeyLocalMachine(), kDetailsPath);  // leftovers
  ScopedKey product(registry);
  // The right to create subkeys is asked for because the details key is made beneath this one.
  ASSERT_EQ(registry.OpenOrCreateKey(HkeyLocalMachine(), kProductKeyPath,
                                     kKeyRead | kKeyCreateSubKey, &product),
            kSuccess);
  {
    ScopedKey key(registry);
    // Without create, a missing key is an error the caller can recognise, and the handle stays
    // empty.
    EXPECT_EQ(OpenDetailsKey(registry, security, product.get(), /*create=*/false, &key),
              kErrorFileNotFound);
    EXPECT_FALSE(key);
    ASSERT_EQ(OpenDetailsKey(registry, security, product.get(), /*create=*/true, &key), kSuccess);
    KeyAccess access;
    ASSERT_EQ(registry.GetKeyAccess(key.get(), &access), kSuccess);
    EXPECT_EQ(access.owner, u"S-1-5-18");
    std::vector<std::pair<std::u16string, uint32_t>> allowed;
    for (const KeyAccessEntry& entry : access.entries) {
      EXPECT_TRUE(entry.allow);
      allowed.emplace_back(entry.sid, entry.mask);
    }
    // The whole list is compared, order included, so one further entry, such as an inherited one,
    // would fail. The three SIDs are the local system, the administrators group and the users
    // group.
    EXPECT_EQ(allowed,
              (std::vector<std::pair<std::u16string, uint32_t>>{{u"S-1-5-18", kKeyAllAccess},
                                                                {u"S-1-5-32-544", kKeyAllAccess},
                                                                {u"S-1-5-32-545", kKeyRead}}));
    DetailsStore store(registry, key.get());
    PrinterDetails d;
    d.readTime = 1;
    // Left in the key as a marker for the second opening.
    EXPECT_EQ(store.Store(u"\\\\srv\\queue", d), DetailsWrite::kWritten);
  }
  ScopedKey again(registry);
  // Create is passed again on a key that exists. Had the key been deleted and made anew, the value
  // stored above would be gone.
  ASSERT_EQ(OpenDetailsKey(registry, security, product.get(), /*create=*/true, &again), kSuccess);
  PrinterDetails back;
  EXPECT_EQ(DetailsStore(registry, again.get()).Load(u"\\\\srv\\queue", back), DetailsLoad::kFound)
      << "a key of the service's own is kept as it is";
  again.reset();
  (void)registry.DeleteTree(HkeyLocalMachine(), kDetailsPath);
}

}  // namespace
}  // namespace qv
