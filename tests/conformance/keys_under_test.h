#pragma once
// The backends of the suites on keys that only the service may own: the
// registry and security doubles natively, the real ones in the Windows
// test programs. Each backend can make a key one that a user owns, the way
// a planted key would be.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_security.h"
#include "platform/registry.h"
#include "platform/security.h"
#if defined(_WIN32)
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_security.h"
#endif

namespace qv::conformance {

struct KeysUnderTest {
  std::unique_ptr<Registry> registry;
  std::unique_ptr<Security> security;
  // Makes the key at path (below HKEY_LOCAL_MACHINE) one that a user owns.
  std::function<void(Registry&, Security&, const std::u16string&)> giveToUser;
  std::function<size_t()> openHandles;  // where the backend can tell
};

inline KeysUnderTest MakeFakeKeys() {
  auto registry = std::make_unique<FakeRegistry>();
  FakeRegistry* raw = registry.get();
  return {std::move(registry), std::make_unique<FakeSecurity>(),
          [raw](Registry&, Security&, const std::u16string& path) {
            KeyAccess access = FakeRegistry::DefaultKeyAccess();
            access.owner = u"S-1-5-32-545";
            raw->SetKeyAccessAt(HkeyLocalMachine(), path, access);
          },
          [raw] { return raw->OpenHandleCount(); }};
}

#if defined(_WIN32)
// The users' group owns the key, and everyone may do anything with it.
inline constexpr char16_t kUserOwnedDescriptor[] = u"O:BUD:(A;;KA;;;WD)";

inline KeysUnderTest MakeWin32Keys() {
  return {std::make_unique<Win32Registry>(), std::make_unique<Win32Security>(),
          [](Registry& registry, Security& security, const std::u16string& path) {
            ScopedKey key(registry);
            ASSERT_EQ(kSuccess,
                      registry.OpenKeyNoFollow(HkeyLocalMachine(), path.c_str(),
                                               kKeyRead | kWriteOwner | kWriteDac, key.put()));
            ScopedSecurityDescriptor descriptor(security);
            ASSERT_EQ(kSuccess,
                      security.DescriptorFromString(kUserOwnedDescriptor, descriptor.put()));
            ASSERT_EQ(kSuccess, registry.SetKeySecurity(
                                    key.get(), kOwnerSecurityInformation | kDaclSecurityInformation,
                                    descriptor.get()));
          },
          nullptr};
}
#endif

}  // namespace qv::conformance
