// The keys only the service writes, over every registry backend (the double
// natively; the double and the real registry in the Windows test program,
// under Wine on the build machine): a key that someone else made, or a
// link, planted where the service's key belongs, is removed (a link as a
// link, its target untouched) and the service's key made anew. Each test
// works below a scratch key of its own under HKEY_LOCAL_MACHINE, where the
// links' targets must lie.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "shared/owned_key.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/keys_under_test.h"

namespace qv {
namespace {

using conformance::KeysUnderTest;

std::vector<conformance::Backend<KeysUnderTest>> Backends() {
  std::vector<conformance::Backend<KeysUnderTest>> backends = {
      conformance::Fake<KeysUnderTest>(conformance::MakeFakeKeys)};
#if defined(_WIN32)
  backends.push_back(conformance::Win32<KeysUnderTest>(conformance::MakeWin32Keys));
#endif
  return backends;
}

constexpr char16_t kScratchParent[] = u"Software\\QvOwnedKeyConformance";
constexpr char16_t kOwned[] = u"Owned";

class OwnedKeyConformance : public conformance::Suite<KeysUnderTest> {
 protected:
  void SetUp() override {
    Suite::SetUp();
    m_base = std::u16string(kScratchParent) + u"\\" + conformance::UniqueName(u"scratch");
    m_product = m_base + u"\\Product";
    m_elsewhere = m_base + u"\\Elsewhere";
    (void)Reg().DeleteTree(HkeyLocalMachine(), m_base.c_str());
    ScopedKey elsewhere(Reg());
    ASSERT_EQ(kSuccess, Reg().OpenOrCreateKey(HkeyLocalMachine(), m_elsewhere.c_str(),
                                              kKeyAllAccess, &elsewhere));
    ASSERT_EQ(kSuccess, Reg().WriteDword(elsewhere.get(), u"Precious", 7));
    ASSERT_EQ(kSuccess, Reg().CreateKey(HkeyLocalMachine(), m_product.c_str(), kKeyAllAccess,
                                        nullptr, &m_parentKey, nullptr));
  }

  void TearDown() override {
    if (m_parentKey) (void)Reg().CloseKey(m_parentKey);
    (void)Reg().DeleteTree(HkeyLocalMachine(), m_base.c_str());
    (void)Reg().DeleteEmptyKey(HkeyLocalMachine(), kScratchParent);
    if (Under().openHandles) EXPECT_EQ(0u, Under().openHandles()) << "a key was left open";
  }

  Registry& Reg() { return *Under().registry; }
  std::u16string OwnedPath() const { return m_product + u"\\" + kOwned; }

  // A key at path with a value "Planted", optionally a user's.
  void PlantKey(const std::u16string& path, bool user) {
    ScopedKey key(Reg());
    ASSERT_EQ(kSuccess,
              Reg().OpenOrCreateKey(HkeyLocalMachine(), path.c_str(), kKeyAllAccess, &key));
    ASSERT_EQ(kSuccess, Reg().WriteDword(key.get(), u"Planted", 1));
    key.reset();
    if (user) Under().giveToUser(Reg(), *Under().security, path);
  }
  void PlantLink(const std::u16string& path) {
    ScopedKey parent(Reg());
    const size_t cut = path.rfind(u'\\');
    ASSERT_EQ(kSuccess, Reg().OpenOrCreateKey(HkeyLocalMachine(), path.substr(0, cut).c_str(),
                                              kKeyAllAccess, &parent));
    ASSERT_EQ(kSuccess,
              Reg().CreateLink(parent.get(), path.substr(cut + 1).c_str(), m_elsewhere.c_str()));
  }
  bool HasValue(const std::u16string& path, const char16_t* name) {
    ScopedKey key(Reg());
    if (Reg().OpenKeyNoFollow(HkeyLocalMachine(), path.c_str(), kKeyRead, key.put()) != kSuccess)
      return false;
    return Reg().QueryValue(key.get(), name, nullptr, nullptr, nullptr) == kSuccess;
  }
  // The link's target as it was made: there, with its value and no other.
  void ExpectElsewhereUntouched() {
    ScopedKey key(Reg());
    ASSERT_EQ(kSuccess, Reg().OpenKey(HkeyLocalMachine(), m_elsewhere.c_str(), kKeyRead, key.put()))
        << "the link's target was deleted";
    uint32_t value = 0;
    EXPECT_EQ(kSuccess, Reg().ReadDword(key.get(), u"Precious", &value));
    EXPECT_EQ(7u, value);
    EXPECT_NE(kSuccess, Reg().QueryValue(key.get(), u"Mine", nullptr, nullptr, nullptr))
        << "the service's write went to the link's target";
  }

  std::u16string m_base, m_product, m_elsewhere;
  RegKey m_parentKey = nullptr;  // the product key's stand-in
};

enum class Plant { kNone, kServiceKey, kUserKey, kLink, kUserTreeWithLink };

TEST_P(OwnedKeyConformance, OnlyTheServicesOwnKeyIsUsedAnythingElseIsMadeAnew) {
  struct Case {
    const char* what;
    Plant plant;
    bool made;        // the key used is a new one
    bool leaveFinds;  // kLeave opens a key
  } cases[] = {
      {"no key", Plant::kNone, true, false},
      {"the service's own key", Plant::kServiceKey, false, true},
      {"a key a user made", Plant::kUserKey, true, false},
      {"a link to another key", Plant::kLink, true, false},
      {"a user's tree with a link in it", Plant::kUserTreeWithLink, true, false},
  };
  for (const auto& c : cases) {
    for (const OwnedKeyMissing missing : {OwnedKeyMissing::kLeave, OwnedKeyMissing::kCreate}) {
      const bool create = missing == OwnedKeyMissing::kCreate;
      SCOPED_TRACE(std::string(c.what) + (create ? ", create" : ", leave"));
      (void)Reg().DeleteTree(m_parentKey, kOwned);
      switch (c.plant) {
        case Plant::kNone: break;
        case Plant::kServiceKey: PlantKey(OwnedPath(), false); break;
        case Plant::kUserKey: PlantKey(OwnedPath(), true); break;
        case Plant::kLink: PlantLink(OwnedPath()); break;
        case Plant::kUserTreeWithLink:
          PlantKey(OwnedPath() + u"\\Deeper\\Deepest", false);
          PlantLink(OwnedPath() + u"\\Deeper\\ToElsewhere");
          PlantLink(OwnedPath() + u"\\AlsoToElsewhere");
          PlantKey(OwnedPath(), true);
          break;
      }
      if (HasFatalFailure()) return;
      ScopedKey key(Reg());
      bool made = false;
      const Status status =
          OpenOwnedKey(Reg(), m_parentKey, kOwned, kKeyReadWrite, missing, nullptr, &key, &made);
      if (!create && !c.leaveFinds) {
        EXPECT_EQ(kErrorFileNotFound, status);
        EXPECT_FALSE(key);
        ScopedKey gone(Reg());
        EXPECT_EQ(kErrorFileNotFound,
                  Reg().OpenKeyNoFollow(m_parentKey, kOwned, kKeyRead, gone.put()))
            << "what was planted is gone";
      } else {
        ASSERT_EQ(kSuccess, status);
        ASSERT_TRUE(key);
        EXPECT_EQ(c.made, made);
        EXPECT_FALSE(Reg().IsLinkKey(key.get()));
        EXPECT_EQ(!c.made, HasValue(OwnedPath(), u"Planted")) << "a key made anew holds nothing";
        EXPECT_EQ(kSuccess, Reg().WriteDword(key.get(), u"Mine", 1));
        key.reset();
        EXPECT_TRUE(HasValue(OwnedPath(), u"Mine"));
      }
      ExpectElsewhereUntouched();
    }
  }
}

// A user who made the key may hold a handle to it with every right: once
// the key is made anew, that handle reaches a deleted key, not the
// service's.
TEST_P(OwnedKeyConformance, AHandleKeptOpenOnAPlantedKeyReachesNothingOfTheService) {
  PlantKey(OwnedPath(), true);
  if (HasFatalFailure()) return;
  ScopedKey kept(Reg());
  ASSERT_EQ(kSuccess,
            Reg().OpenKey(HkeyLocalMachine(), OwnedPath().c_str(), kKeyAllAccess, kept.put()));
  ScopedKey key(Reg());
  bool made = false;
  ASSERT_EQ(kSuccess, OpenOwnedKey(Reg(), m_parentKey, kOwned, kKeyReadWrite,
                                   OwnedKeyMissing::kCreate, nullptr, &key, &made));
  EXPECT_TRUE(made);
  EXPECT_EQ(kErrorKeyDeleted, Reg().WriteDword(kept.get(), u"Forged", 1));
  EXPECT_FALSE(HasValue(OwnedPath(), u"Forged"));
}

// A user's tree deeper than the removal goes is left where it is, and not
// used: nothing is opened, and the next attempt finds it again.
TEST_P(OwnedKeyConformance, APlantTooDeepToRemoveIsNotUsed) {
  std::u16string deep = OwnedPath();
  for (int level = 0; level < kOwnedKeyMaxDepth; ++level) deep += u"\\D";
  PlantKey(deep, false);
  PlantKey(OwnedPath(), true);
  if (HasFatalFailure()) return;
  for (const OwnedKeyMissing missing : {OwnedKeyMissing::kCreate, OwnedKeyMissing::kLeave}) {
    ScopedKey key(Reg());
    bool made = true;
    EXPECT_EQ(kErrorAccessDenied, OpenOwnedKey(Reg(), m_parentKey, kOwned, kKeyReadWrite, missing,
                                               nullptr, &key, &made));
    EXPECT_FALSE(key);
    EXPECT_TRUE(made) << "left untouched on failure";
  }
  EXPECT_TRUE(HasValue(OwnedPath(), u"Planted"));
}

QV_CONFORMANCE_SUITE(OwnedKeyConformance, Backends());

}  // namespace
}  // namespace qv
