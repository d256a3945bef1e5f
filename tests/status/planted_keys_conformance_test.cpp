// Keys planted under the product key where the service's own belong, over
// the registry double and, in the Windows test program under Wine, the real
// registry (only under Wine: the test works on the product key itself,
// which a throwaway prefix holds for it alone): "Status Database" as a link
// to another key, "Port" and "Health" as keys a user made. One pass's
// stores and one health write leave the link's target as it was, remove
// what was planted, and write into keys of the service's own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/registry_paths.h"
#include "shared/owned_key.h"
#include "shared/service_health_record.h"
#include "status/status_record.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/keys_under_test.h"

namespace qv {
namespace {

using conformance::KeysUnderTest;

std::vector<conformance::Backend<KeysUnderTest>> Backends() {
  std::vector<conformance::Backend<KeysUnderTest>> backends = {
      conformance::Fake<KeysUnderTest>(conformance::MakeFakeKeys)};
#if defined(_WIN32)
  if (conformance::RunningUnderWine())
    backends.push_back(conformance::Win32<KeysUnderTest>(conformance::MakeWin32Keys));
#endif
  return backends;
}

class PlantedKeysConformance : public conformance::Suite<KeysUnderTest> {
 protected:
  void SetUp() override {
    Suite::SetUp();
    m_target = u"Software\\QvPlantedKeys\\" + conformance::UniqueName(u"target");
    Clear();
    ScopedKey target(Reg());
    ASSERT_EQ(kSuccess,
              Reg().OpenOrCreateKey(HkeyLocalMachine(), m_target.c_str(), kKeyAllAccess, &target));
    ASSERT_EQ(kSuccess, Reg().WriteDword(target.get(), u"Precious", 7));
  }
  void TearDown() override {
    Clear();
    (void)Reg().DeleteTree(HkeyLocalMachine(), m_target.c_str());
    (void)Reg().DeleteEmptyKey(HkeyLocalMachine(), u"Software\\QvPlantedKeys");
    if (Under().openHandles) EXPECT_EQ(0u, Under().openHandles()) << "a key was left open";
  }
  // The service's keys gone, a link among them as a link.
  void Clear() {
    for (const char16_t* path : {kStatusDatabasePortPath, kStatusDatabasePath, kHealthKeyPath}) {
      ScopedKey key(Reg());
      if (Reg().OpenKeyNoFollow(HkeyLocalMachine(), path, kKeyRead | kDelete, key.put()) ==
          kSuccess) {
        if (!Reg().IsLinkKey(key.get())) (void)Reg().DeleteTree(key.get(), nullptr);
        (void)Reg().DeleteOpenedKey(key.get());
      }
    }
  }

  Registry& Reg() { return *Under().registry; }
  void PlantUserKey(const std::u16string& path) {
    ScopedKey key(Reg());
    ASSERT_EQ(kSuccess,
              Reg().OpenOrCreateKey(HkeyLocalMachine(), path.c_str(), kKeyAllAccess, &key));
    ASSERT_EQ(kSuccess, Reg().WriteDword(key.get(), u"IP_1", 0xEE));
    key.reset();
    Under().giveToUser(Reg(), *Under().security, path);
  }
  std::optional<uint32_t> Dword(const std::u16string& path, const char16_t* name) {
    ScopedKey key(Reg());
    uint32_t value = 0;
    if (Reg().OpenKeyNoFollow(HkeyLocalMachine(), path.c_str(), kKeyRead, key.put()) != kSuccess ||
        Reg().ReadDword(key.get(), name, &value) != kSuccess)
      return std::nullopt;
    return value;
  }
  bool IsLink(const char16_t* path) {
    ScopedKey key(Reg());
    return Reg().OpenKeyNoFollow(HkeyLocalMachine(), path, kKeyRead, key.put()) == kSuccess &&
           Reg().IsLinkKey(key.get());
  }

  std::u16string m_target;
};

TEST_P(PlantedKeysConformance, APassAndAHealthWriteUseOnlyKeysOfTheServicesOwn) {
  ScopedKey product(Reg());
  ASSERT_EQ(kSuccess,
            Reg().OpenOrCreateKey(HkeyLocalMachine(), kProductKeyPath, kKeyAllAccess, &product));
  ASSERT_EQ(kSuccess, Reg().CreateLink(product.get(), u"Status Database", m_target.c_str()));
  PlantUserKey(kHealthKeyPath);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(IsLink(kStatusDatabasePath));

  StatusRecord record;
  for (uint8_t& b : record.bytes) b = 0x42;
  {
    StatusDatabase database(Reg());
    database.RemoveStaleRecords({{u"P", u"IP_1", u"x", 0, 0}});
    ASSERT_TRUE(database.StoreStatusRecord(u"P", u"IP_1", record, /*simulated=*/true));
  }
  EXPECT_EQ(Dword(m_target, u"Precious"), 7u) << "the stale walk deleted the link's target's value";
  EXPECT_FALSE(Dword(m_target, u"P")) << "a record went to the link's target";
  EXPECT_FALSE(IsLink(kStatusDatabasePath));
  EXPECT_EQ(
      Dword(std::u16string(kStatusDatabasePath) + u"\\" + kStatusDatabaseSimulatedKeyName, u"P"),
      1u);

  // A second pass, with "Port" a user's key (holding a record of its own).
  Clear();
  PlantUserKey(kStatusDatabasePortPath);
  if (HasFatalFailure()) return;
  {
    StatusDatabase database(Reg());
    ASSERT_TRUE(database.StoreStatusRecord(u"P", u"IP_2", record));
  }
  EXPECT_FALSE(Dword(kStatusDatabasePortPath, u"IP_1")) << "what the user planted is gone";
  ScopedKey port(Reg());
  ASSERT_EQ(kSuccess,
            Reg().OpenKey(HkeyLocalMachine(), kStatusDatabasePortPath, kKeyRead, port.put()));
  uint8_t stored[kStatusRecordSize + 1] = {};
  uint32_t size = sizeof stored;
  EXPECT_EQ(kSuccess, Reg().QueryValue(port.get(), u"IP_2", nullptr, stored, &size));
  EXPECT_EQ(kStatusRecordSize, size);

  // The health key, a user's key from the start, made anew by the writer.
  PlantUserKey(kHealthKeyPath);
  if (HasFatalFailure()) return;
  HealthRecordWriter writer(Reg(), *Under().security, 0);
  HealthRecord health;
  health.version = u"1.123";
  ASSERT_TRUE(writer.Write(health));
  EXPECT_FALSE(Dword(kHealthKeyPath, u"IP_1")) << "what the user planted is gone";
  ScopedKey key(Reg());
  ASSERT_EQ(kSuccess, Reg().OpenKey(HkeyLocalMachine(), kHealthKeyPath, kKeyRead, key.put()));
  EXPECT_TRUE(IsServiceOwnedKey(Reg(), key.get()));
}

QV_CONFORMANCE_SUITE(PlantedKeysConformance, Backends());

}  // namespace
}  // namespace qv
