// A printer's key through one pass: opened once, "QueueStatus" consumed
// once, "Watching" answering it for that one pass, and the simulated record.
#include "status/printer_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"

namespace qv {
namespace {

const std::u16string kKey = std::u16string(kPrintersKeyPath) + u"\\Lindwell";

// Each step on a key of its own, as a pass's printer gets one.
void UpdateWatchFlags(Registry& registry, const char16_t* printer) {
  // The temporary PrinterKey ends with this statement and gives up its handle, so a test can count
  // open handles straight after the step. The two helpers below work the same way.
  PrinterKey(registry, printer).UpdateWatchFlags();
}
std::optional<uint32_t> TakeQueueStatus(Registry& registry, const char16_t* printer) {
  return PrinterKey(registry, printer).TakeQueueStatus();
}
bool SetWatching(Registry& registry, const char16_t* printer, uint32_t flag) {
  return PrinterKey(registry, printer).SetWatching(flag);
}

TEST(PrinterKeyTest, QueueStatusDecidesWatching) {
  // Exactly 1 in "QueueStatus" turns "Watching" on. Any other non-zero value is consumed, that is
  // reset to 0, but leaves "Watching" at 0.
  struct Case {
    const char* what;
    bool keyExists;
    std::optional<uint32_t> queueStatus;  // nullopt: no value
    std::optional<uint32_t> queueAfter;
    uint32_t watching;
    // Writes of "QueueStatus" alone; the write of "Watching" is added at the check.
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
    // Without this the step has to create the key itself, and must then still write "Watching" as
    // 0.
    if (c.keyExists) reg.CreateKeyPath(HkeyLocalMachine(), kKey);
    if (c.queueStatus) reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, *c.queueStatus);

    UpdateWatchFlags(reg, u"Lindwell");

    EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue), c.queueAfter);
    EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), c.watching) << reg.Dump();
    size_t queueWrites = 0;
    // The log holds what the code under test did, not the seeding above, so a "QueueStatus" of 0
    // really shows no write. The request case comes to 2: the reset and "Watching".
    for (const auto& call : reg.CallsOf("SetValue"))
      if (call.subject.find(u"Lindwell") != std::u16string::npos) ++queueWrites;
    EXPECT_EQ(queueWrites, c.queueWrites + 1) << "plus the one write of Watching";
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

TEST(PrinterKeyTest, QueueStatusIsReadAsItsRawBytes) {
  // Whatever the type, a value of up to 4 bytes fills the number from its
  // first byte; a longer one cannot be read, counts as 0 and stays.
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
    // The bytes fill the number from its low end: {0x01, 0x02} gives 0x0201, and {0x00, 0x00,
    // 0x01} gives 0x010000. Neither equals 1, so neither turns "Watching" on, though both are
    // consumed.
    uint32_t taken;
    // Whether the value is replaced by 0. A value that cannot be read stays, so later passes meet
    // it again and count it as 0 each time.
    bool reset;
    uint32_t watching;
  } cases[] = {
      {"one byte 1", kRegBinary, {0x01}, 1, true, 1},
      {"two bytes", kRegBinary, {0x01, 0x02}, 0x0201, true, 0},
      {"three bytes", kRegBinary, {0x00, 0x00, 0x01}, 0x010000, true, 0},
      {"REG_SZ \"1\" is the bytes '1', 0", kRegSz, {'1', 0}, 0x31, true, 0},
      {"REG_SZ of one character 1", kRegSz, {0x01, 0x00}, 1, true, 1},
      {"five bytes", kRegBinary, {0x01, 0, 0, 0, 0}, 0, false, 0},
      {"a REG_SZ longer than 4 bytes", kRegSz, {'1', 0, 0, 0, 0, 0}, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry reg;
    reg.SetValueAt(HkeyLocalMachine(), kKey, kQueueStatusValue, c.type, c.bytes.data(),
                   c.bytes.size());
    // The five-byte value also yields a number, 0, and not nullopt: an unreadable value is no
    // failure of the step.
    EXPECT_EQ(TakeQueueStatus(reg, u"Lindwell"), std::optional<uint32_t>(c.taken));
    auto after = reg.GetValueAt(HkeyLocalMachine(), kKey, kQueueStatusValue);
    ASSERT_TRUE(after);
    if (c.reset) {
      // The reset changes the type as well: even a REG_SZ becomes a DWORD of four zero bytes.
      EXPECT_EQ(after->type, kRegDword);
      EXPECT_EQ(after->data, std::vector<uint8_t>(4, 0));
    } else {
      EXPECT_EQ(after->type, c.type) << "left as it was";
      EXPECT_EQ(after->data, c.bytes);
    }

    // The same value through the whole step.
    FakeRegistry again;
    // A second registry is needed because the call above has already consumed the value in the
    // first.
    again.SetValueAt(HkeyLocalMachine(), kKey, kQueueStatusValue, c.type, c.bytes.data(),
                     c.bytes.size());
    UpdateWatchFlags(again, u"Lindwell");
    EXPECT_EQ(again.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), c.watching);
  }
}

TEST(PrinterKeyTest, FailedWriteOfWatching) {
  // The request is consumed even when "Watching" cannot be written; the
  // old "Watching" stays.
  FakeRegistry reg;
  reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, 1);
  // 7 is neither of the numbers the step writes, so an unwanted write of 0 or 1 would show.
  reg.SetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue, 7);
  // The subject is the full path of "Watching", so the reset of "QueueStatus" under the same key
  // still works. kAlways is needed because two writes are tried, one by each call below.
  reg.Failures().Fail("SetValue", u"HKLM\\" + kKey + u"\\" + kWatchingValue, kErrorAccessDenied,
                      FailureInjector::kAlways);
  EXPECT_FALSE(SetWatching(reg, u"Lindwell", 1));
  UpdateWatchFlags(reg, u"Lindwell");
  // The reset does not depend on "Watching", so this request is spent and the next pass will not
  // repeat it.
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue), 0u);
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), 7u);
  EXPECT_EQ(reg.OpenHandleCount(), 0u);
}

TEST(PrinterKeyTest, WatchingLastsOnePass) {
  FakeRegistry reg;
  reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, 1);
  UpdateWatchFlags(reg, u"Lindwell");
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), 1u);
  // The first pass reset "QueueStatus" to 0, so this one finds no request and overwrites the 1.
  UpdateWatchFlags(reg, u"Lindwell");
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), 0u);
}

TEST(PrinterKeyTest, AccessRightsAndTheNewKeyRule) {
  FakeRegistry reg;
  EXPECT_EQ(TakeQueueStatus(reg, u"New"), std::optional<uint32_t>(0u));
  FakeRegistry other;
  EXPECT_FALSE(SetWatching(other, u"New", 1)) << "a key SetWatching had to create gets nothing";
  const std::u16string newKey = std::u16string(kPrintersKeyPath) + u"\\New";
  EXPECT_TRUE(other.KeyExists(HkeyLocalMachine(), newKey));
  EXPECT_FALSE(other.GetDwordAt(HkeyLocalMachine(), newKey, kWatchingValue));
  ASSERT_EQ(reg.CallsOf("CreateKeyNoFollow").size(), 1u);
  EXPECT_EQ(reg.CallsOf("CreateKeyNoFollow")[0].access, kKeyReadWrite);
  ASSERT_EQ(other.CallsOf("CreateKeyNoFollow").size(), 1u);
  EXPECT_EQ(other.CallsOf("CreateKeyNoFollow")[0].access, kKeyReadWrite);
}

// The whole printer's steps of a pass over one handle: the key that exists
// is opened once and nothing creates it; one that is missing is created by
// the watch flags' step, not before.
TEST(PrinterKeyTest, OneOpenServesEveryStepOfThePrinter) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing key" : "missing key");
    FakeRegistry reg;
    if (exists) reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, 1);
    {
      PrinterKey key(reg, u"Lindwell");
      StatusRecord record;
      record.Clear();
      EXPECT_FALSE(key.LoadSimulatedRecord(record));
      EXPECT_FALSE(reg.KeyExists(HkeyLocalMachine(), kKey) && !exists)
          << "nothing before the watch flags makes the key";
      key.UpdateWatchFlags();
      EXPECT_EQ(reg.OpenHandleCount(), 1u) << "the printer's one handle, until the owner goes";
    }
    std::vector<std::string> ops;
    for (const auto& call : reg.Calls()) ops.push_back(call.operation);
    const std::vector<std::string> expected =
        exists
            ? std::vector<std::string>{"OpenKeyNoFollow", "QueryValue", "QueryValue", "QueryValue",
                                       "SetValue",        "SetValue",   "CloseKey"}
            : std::vector<std::string>{"OpenKeyNoFollow", "CreateKeyNoFollow", "SetValue",
                                       "CloseKey"};
    EXPECT_EQ(ops, expected) << reg.Dump();
    EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue), exists ? 1u : 0u);
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

TEST(PrinterKeyTest, KeyThatCannotBeCreatedIsLeftAlone) {
  FakeRegistry reg;
  reg.SetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue, 1);
  for (const char* op : {"OpenKeyNoFollow", "CreateKeyNoFollow"})
    reg.Failures().Fail(op, u"HKLM\\" + kKey, kErrorAccessDenied, FailureInjector::kAlways);
  UpdateWatchFlags(reg, u"Lindwell");
  EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), kKey, kQueueStatusValue), 1u);
  EXPECT_FALSE(reg.GetDwordAt(HkeyLocalMachine(), kKey, kWatchingValue));
  EXPECT_TRUE(reg.CallsOf("SetValue").empty());
}

// Users make and write the printers' keys: one that is a link is never
// followed, whatever it points to. The service neither consumes a
// "QueueStatus" nor writes "Watching" there, nor reads a simulated record
// through it; and the link stays (the watcher, not the service, keeps these
// keys).
TEST(PrinterKeyTest, APrinterKeyThatIsALinkIsNeitherReadNorWritten) {
  const std::u16string target = u"SYSTEM\\CurrentControlSet\\Services\\qvNADB\\Parameters";
  for (bool openedFirst : {true, false}) {
    SCOPED_TRACE(openedFirst ? "there when the pass began" : "made while the printer's steps ran");
    FakeRegistry reg;
    reg.SetDwordAt(HkeyLocalMachine(), target, kQueueStatusValue, 1);
    reg.SetValueAt(HkeyLocalMachine(), target, kSimPrinterStatusValue, kRegBinary, "\x81", 1);
    if (openedFirst) reg.CreateLinkAt(HkeyLocalMachine(), kKey, target);
    {
      PrinterKey key(reg, u"Lindwell");
      if (!openedFirst) reg.CreateLinkAt(HkeyLocalMachine(), kKey, target);
      StatusRecord record;
      record.Clear();
      EXPECT_EQ(key.LoadSimulatedRecord(record), false);
      EXPECT_EQ(record.StatusCode(), 0u);
      key.UpdateWatchFlags();
      EXPECT_FALSE(key.SetWatching(1));
    }
    EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), target, kQueueStatusValue), 1u) << reg.Dump();
    EXPECT_FALSE(reg.GetValueAt(HkeyLocalMachine(), target, kWatchingValue));
    EXPECT_TRUE(reg.IsLinkAt(HkeyLocalMachine(), kKey));
    EXPECT_TRUE(reg.CallsOf("SetValue").empty());
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

}  // namespace
}  // namespace qv
