// "QueueStatus" is consumed once, "Watching" answers it for that one pass.
#include "status/watch_flags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"

namespace qv {
namespace {

// Drives UpdateWatchFlags over a fake registry and reads back the two values under one printer's
// key. A pass takes QueueStatus, resets it to 0 if it was non-zero, and then writes Watching as 1
// or 0. TakeQueueStatus and SetWatching are also tried alone, to fix how each treats a key that is
// not there.
const std::u16string kKey = std::u16string(kPrintersKeyPath) + u"\\Lindwell";

TEST(WatchFlagsTest, QueueStatusDecidesWatching) {
  struct Case {
    const char* what;
    bool keyExists;
    std::optional<uint32_t> queueStatus;  // nullopt: no value
    std::optional<uint32_t> queueAfter;
    // Only a QueueStatus of exactly 1 gives 1. A value of 2 is reset as well but leaves Watching
    // at 0.
    uint32_t watching;
    // Leaves out the write of Watching, which happens in every case: "request" expects 1 + 1 = 2
    // writes in all, "no value" 0 + 1 = 1.
    size_t queueWrites;
  } cases[] = {
      {"request", true, 1u, 0u, 1, 1},
      {"other non-zero value", true, 2u, 0u, 0, 1},
      {"all bits set", true, 0xFFFFFFFFu, 0u, 0, 1},
      {"zero is not written back", true, 0u, 0u, 0, 0},
      {"no value", true, std::nullopt, std::nullopt, 0, 0},
      {"missing key is created", false, std::nullopt, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry reg;
    if (c.keyExists) reg.CreateKeyPath(HkeyLocalMachine(), kKey);
    if (c.queueStatus) reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, *c.queueStatus);

    UpdateWatchFlags(reg, u"Lindwell");

    EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue), c.queueAfter);
    EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), c.watching)
        << reg.Dump();
    size_t queueWrites = 0;
    for (const auto& call : reg.CallsOf("SetValue"))
      if (call.path.find(u"Lindwell") != std::u16string::npos) ++queueWrites;
    EXPECT_EQ(queueWrites, c.queueWrites + 1) << "plus the one write of Watching";
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

TEST(WatchFlagsTest, WatchingLastsOnePass) {
  FakeRegistry reg;
  reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, 1);
  UpdateWatchFlags(reg, u"Lindwell");
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), 1u);
  // The first pass has reset QueueStatus to 0, so this one finds no request.
  UpdateWatchFlags(reg, u"Lindwell");
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), 0u);
}

TEST(WatchFlagsTest, AccessRightsAndTheNewKeyRule) {
  FakeRegistry reg;
  // A missing key counts as 0, not as a failure, and is created on the way.
  EXPECT_EQ(TakeQueueStatus(reg, u"New"), std::optional<uint32_t>(0u));
  FakeRegistry other;
  // Alone, SetWatching writes nothing to a key it had to create. In a full pass a missing key does
  // end with Watching 0, as the table above shows.
  EXPECT_FALSE(SetWatching(other, u"New", 1)) << "a key SetWatching had to create gets nothing";
  const std::u16string newKey = std::u16string(kPrintersKeyPath) + u"\\New";
  EXPECT_TRUE(other.KeyExists(HkeyLocalMachine(), newKey));
  EXPECT_FALSE(other.GetDwordAt(HkeyLocalMachine(), newKey, kWatchingValue));
  ASSERT_EQ(reg.CallsOf("CreateKey").size(), 1u);
  EXPECT_EQ(reg.CallsOf("CreateKey")[0].access, kKeyReadWrite);
  ASSERT_EQ(other.CallsOf("CreateKey").size(), 1u);
  // Write access is enough here; taking QueueStatus also has to read, hence the wider right above.
  EXPECT_EQ(other.CallsOf("CreateKey")[0].access, kKeyWrite);
}

TEST(WatchFlagsTest, KeyThatCannotBeCreatedIsLeftAlone) {
  FakeRegistry reg;
  reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, 1);
  // Fails every attempt, since a single failure would let a later open in the same pass succeed.
  reg.Failures().Fail("CreateKey", u"HKLM\\" + kKey, kErrorAccessDenied, FailureInjector::kAlways);
  UpdateWatchFlags(reg, u"Lindwell");
  // The request survives, so a later pass can still answer it.
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue), 1u);
  EXPECT_FALSE(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue));
  EXPECT_TRUE(reg.CallsOf("SetValue").empty());
}

}  // namespace
}  // namespace qv
