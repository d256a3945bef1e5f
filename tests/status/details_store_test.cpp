// The details store over the registry double: found from the printer's
// name (a connection's included), no write while the printer says the
// same, removed with its printer, bounded per printer and in count, and a
// damaged value replaced rather than trusted.
#include "status/details_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"

namespace qv {
namespace {

// Full path with the hive in front, the form the failure injector matches on: kDetailsKey + "\\P"
// names the value P in that key.
const std::u16string kDetailsKey = std::u16string(u"HKLM\\") + kDetailsPath;

// Each call builds the same values, so tests can compare a loaded or untouched object with a fresh
// Sample(). The second supply carries negative numbers, an empty text and no last value, so a
// round trip also covers signed fields and an absent optional.
PrinterDetails Sample() {
  PrinterDetails d;
  d.model = "Quenvar Brightmoor 5170";
  d.serialNumber = "QB5170-48213";
  d.supplies = {{"Black Cartridge CF410A", 3, 3, 19, "black", 8, 100, 8},
                {"Waste toner box", 4, 4, 19, "", -3, -2, std::nullopt}};
  d.inputs.resize(1);
  d.inputs[0].name = "Tray 1";
  d.inputs[0].level = 180;
  d.inputs[0].mediaName = "A4";
  d.alerts = {{3, 4, 11, 1, 1101, "Toner low", 5000u}};
  d.panelLines = {"Ready"};
  d.pageCount = 48213;
  d.readTime = 1798765200000ull;
  d.snmpVersion = DetailsSnmpVersion::kV2c;
  return d;
}

PrinterInfo Printer(std::u16string name) {
  PrinterInfo p;
  p.printerName = std::move(name);
  return p;
}

// Each test gets an empty details key in a registry double of its own. The stores borrow the raw
// handle, so the fixture owns it and closes it only in TearDown.
class DetailsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.CreateKeyPath(HkeyLocalMachine(), kDetailsPath);
    ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kDetailsPath, kKeyReadWrite, key.put()),
              kSuccess);
    // Drops the calls made above, so that call counts in a test begin with the test's own work.
    registry.ClearCalls();
  }
  void TearDown() override {
    // The fixture's own handle has to go first, or it would be counted below as one a store had
    // left open.
    key.reset();
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  }

  std::vector<std::u16string> Names() const {
    return registry.ValueNamesAt(HkeyLocalMachine(), kDetailsPath);
  }
  // Counts SetValue calls since the last ClearCalls. Values planted with SetValueAt do not count,
  // which lets a test prepare damaged or numerous values and still expect zero writes.
  size_t Writes() const { return registry.CallCount("SetValue"); }

  FakeRegistry registry;
  // Declared after the registry it refers to, so it is destroyed before it.
  ScopedKey key{registry};
};

TEST_F(DetailsStoreTest, FoundFromThePrintersName) {
  const char16_t* names[] = {
      u"Office-Brightmoor",
      u"\\\\print-server\\Office Brightmoor",  // a connection
      u"\\\\srv\\q\\with\\more",
      u"Bureau \u00e9tage 2",
      u"\\",
  };
  DetailsStore store(registry, key.get());
  for (size_t i = 0; i < std::size(names); ++i) {
    PrinterDetails d = Sample();
    // A different serial number for each name, so that a value found under the wrong name shows up
    // below.
    d.serialNumber = "serial " + std::to_string(i);
    EXPECT_EQ(store.Store(names[i], d), DetailsWrite::kWritten);
  }
  // As many values as names: no two of them were folded into one.
  EXPECT_EQ(Names().size(), std::size(names)) << registry.Dump();
  // A store of a later pass finds each under its own name only.
  DetailsStore later(registry, key.get());
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    PrinterDetails d;
    ASSERT_EQ(later.Load(names[i], d), DetailsLoad::kFound);
    EXPECT_EQ(d.serialNumber, "serial " + std::to_string(i));
    // Looked up under the printer's name exactly as given, so backslashes and the accented letter
    // must reach the value name unchanged.
    const auto value = registry.GetValueAt(HkeyLocalMachine(), kDetailsPath, names[i]);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, kRegBinary);
  }
  // Filled beforehand, so a Load that cleared its output before finding nothing would fail the
  // comparison.
  PrinterDetails none = Sample();
  // The server part of a stored connection is not a match for the connection itself.
  EXPECT_EQ(later.Load(u"\\\\print-server", none), DetailsLoad::kNone);
  EXPECT_EQ(none, Sample()) << "left as it was";
}

TEST_F(DetailsStoreTest, NoWriteWhileNothingThePrinterSaidChanged) {
  PrinterDetails d = Sample();
  // A temporary store for each call: nothing remembered in an object can answer, so the comparison
  // has to be made against the value in the registry.
  EXPECT_EQ(DetailsStore(registry, key.get()).Store(u"P", d), DetailsWrite::kWritten);
  EXPECT_EQ(Writes(), 1u);
  // Passes later, each with a store of its own: only the read time moves.
  for (int pass = 1; pass <= 3; ++pass) {
    d.readTime = *d.readTime + 6000;
    EXPECT_EQ(DetailsStore(registry, key.get()).Store(u"P", d), DetailsWrite::kUnchanged);
  }
  EXPECT_EQ(Writes(), 1u) << "the call log shows no write after the first";
  EXPECT_EQ(registry.CallCount("DeleteValue"), 0u);
  PrinterDetails stored;
  ASSERT_EQ(DetailsStore(registry, key.get()).Load(u"P", stored), DetailsLoad::kFound);
  // The details in hand are now 18000 past the first read time (three times 6000), yet the stored
  // value still has the first one, because an unchanged result leaves the whole value alone.
  EXPECT_EQ(stored.readTime, Sample().readTime) << "the read that last brought something new";

  // Anything else the printer says is written, with its read time.
  struct Change {
    const char* what;
    std::function<void(PrinterDetails&)> change;
  } changes[] = {
      {"a supply's level", [](PrinterDetails& x) { x.supplies[0].level = 7; }},
      {"a supply's percentage", [](PrinterDetails& x) { x.supplies[0].percent = 7; }},
      {"a supply gone", [](PrinterDetails& x) { x.supplies.pop_back(); }},
      {"supplies left out", [](PrinterDetails& x) { x.suppliesLeftOut = 1; }},
      {"an alert added",
       [](PrinterDetails& x) {
         x.alerts.emplace_back();
         x.alerts.back().severity = 1;
       }},
      {"a tray's status", [](PrinterDetails& x) { x.inputs[0].status = 4; }},
      {"the panel", [](PrinterDetails& x) { x.panelLines = {"Toner low"}; }},
      {"the page count", [](PrinterDetails& x) { x.pageCount = 48214; }},
      {"a partial read", [](PrinterDetails& x) { x.partial = true; }},
      {"the SNMP version", [](PrinterDetails& x) { x.snmpVersion = DetailsSnmpVersion::kV1; }},
      {"the last start", [](PrinterDetails& x) { x.lastStart = 1; }},
      {"the location", [](PrinterDetails& x) { x.location = "Floor 3"; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Copied from d, which differs from the stored value in read time at most, so the edit alone
    // must cause the write.
    PrinterDetails changed = d;
    c.change(changed);
    changed.readTime = *d.readTime + 1;
    // Also forgets the write that restored the value at the end of the round before.
    registry.ClearCalls();
    EXPECT_EQ(DetailsStore(registry, key.get()).Store(u"P", changed), DetailsWrite::kWritten);
    EXPECT_EQ(Writes(), 1u);
    PrinterDetails back;
    ASSERT_EQ(DetailsStore(registry, key.get()).Load(u"P", back), DetailsLoad::kFound);
    // The comparison includes the read time, so this shows that the new time is stored along with
    // the change.
    EXPECT_EQ(back, changed);
    // Back to what it was, for the next change.
    ASSERT_EQ(DetailsStore(registry, key.get()).Store(u"P", d), DetailsWrite::kWritten);
  }
}

TEST_F(DetailsStoreTest, RemovedWithItsPrinter) {
  DetailsStore store(registry, key.get());
  for (const char16_t* name : {u"Kept", u"\\\\srv\\Kept Queue", u"Gone", u"\\\\srv\\gone"})
    ASSERT_EQ(store.Store(name, Sample()), DetailsWrite::kWritten);
  // A value whose name holds a NUL, which no printer has.
  const uint8_t junk[] = {1};
  // The length is passed because the literal would otherwise end at its NUL. Cut there, the name
  // would read "Kept" and pass for a live printer; at its full six characters it matches none and
  // must go.
  registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, std::u16string(u"Kept\0x", 6), kRegBinary,
                      junk, sizeof junk);
  // The spooler's names match whatever their case.
  store.RemoveStale({Printer(u"kept"), Printer(u"\\\\SRV\\kept queue"), Printer(u"Other")});
  // Three of the five values go. Those that stay keep the spelling they were stored under, and
  // "Other", which had no value, is not given one.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Kept", u"\\\\srv\\Kept Queue"}))
      << registry.Dump();

  EXPECT_TRUE(store.Remove(u"\\\\srv\\Kept Queue"));
  // True means that no value is left under the name, not that one was deleted.
  EXPECT_TRUE(store.Remove(u"never stored"));
  PrinterDetails d;
  EXPECT_EQ(store.Load(u"\\\\srv\\Kept Queue", d), DetailsLoad::kNone);
  EXPECT_EQ(Names(), std::vector<std::u16string>{u"Kept"});

  store.RemoveStale({});
  EXPECT_TRUE(Names().empty());
}

TEST_F(DetailsStoreTest, RemoveStaleEndsOnAFailedWalk) {
  DetailsStore store(registry, key.get());
  ASSERT_EQ(store.Store(u"Gone", Sample()), DetailsWrite::kWritten);
  registry.ClearCalls();
  // Every enumeration call fails, so a walk that went on to the next index after an error would
  // not come to an end.
  registry.Failures().Fail("EnumValue", u"", kErrorAccessDenied, FailureInjector::kAlways);
  store.RemoveStale({});
  EXPECT_EQ(registry.CallCount("EnumValue"), 1u);
  // A value the walk could not look at is kept rather than taken for stale.
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(DetailsStoreTest, BoundedInPrinters) {
  std::vector<uint8_t> blob;
  // One blob serves all the names. Planting it directly keeps the write count at zero and makes
  // the store count values it did not write itself.
  EncodeDetails(Sample(), blob);
  for (size_t i = 0; i < kMaxDetailsPrinters; ++i) {
    const std::string name = "Printer " + std::to_string(i);
    registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, std::u16string(name.begin(), name.end()),
                        kRegBinary, blob.data(), blob.size());
  }
  ASSERT_EQ(Names().size(), kMaxDetailsPrinters);
  DetailsStore store(registry, key.get());
  EXPECT_EQ(store.Store(u"One too many", Sample()), DetailsWrite::kFull);
  EXPECT_EQ(Writes(), 0u);
  // Those already there are still kept up to date.
  PrinterDetails changed = Sample();
  changed.pageCount = 1;
  const std::u16string first = Names().front();
  // Replacing an existing value takes no new place, so the limit does not apply to it.
  EXPECT_EQ(store.Store(first.c_str(), changed), DetailsWrite::kWritten);
  // Room made by a removal is room for the next.
  EXPECT_TRUE(store.Remove(first.c_str()));
  EXPECT_EQ(store.Store(u"One too many", Sample()), DetailsWrite::kWritten);
  // The removal freed one place and the store above took it, so the next new name is refused
  // again.
  EXPECT_EQ(store.Store(u"Two too many", Sample()), DetailsWrite::kFull);
  EXPECT_EQ(Names().size(), kMaxDetailsPrinters);
}

TEST_F(DetailsStoreTest, BoundedPerPrinter) {
  PrinterDetails huge;
  // Each round adds six texts of 300 characters (two in the supply, one in the alert, two in the
  // input, one panel line), which makes 360,000 characters over the 200 rounds.
  for (int i = 0; i < 200; ++i) {
    const std::string text(300, static_cast<char>('a' + i % 26));
    huge.supplies.push_back({text, 1, 1, 1, text, 1, 1, 1});
    huge.alerts.push_back({1, 1, 1, 1, 1, text, 1});
    huge.inputs.emplace_back();
    huge.inputs.back().name = huge.inputs.back().mediaName = text;
    huge.panelLines.push_back(text);
  }
  DetailsStore store(registry, key.get());
  ASSERT_EQ(store.Store(u"\\\\srv\\Big", huge), DetailsWrite::kWritten);
  const auto value = registry.GetValueAt(HkeyLocalMachine(), kDetailsPath, u"\\\\srv\\Big");
  ASSERT_TRUE(value);
  EXPECT_LE(value->data.size(), kMaxDetailsSize);
  PrinterDetails back;
  ASSERT_EQ(store.Load(u"\\\\srv\\Big", back), DetailsLoad::kFound);
  // Supplies that did not fit are counted, not silently lost: those kept and those left out add up
  // to the 200 given.
  EXPECT_EQ(back.supplies.size() + back.suppliesLeftOut, 200u);
  // The same again is no write, however much was cut.
  registry.ClearCalls();
  // The store has to compare what it would write after cutting. The uncut details differ from the
  // stored ones every time and would cause a write on each pass.
  EXPECT_EQ(store.Store(u"\\\\srv\\Big", huge), DetailsWrite::kUnchanged);
  EXPECT_EQ(Writes(), 0u);
}

// A value that is not a blob of ours is never taken for details, and the
// next store replaces it.
TEST_F(DetailsStoreTest, ADamagedValueIsReplaced) {
  std::vector<uint8_t> good;
  EncodeDetails(Sample(), good);
  // Only the last byte is missing, so the beginning gives no sign of the damage.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> oversized(kMaxDetailsSize + 1, 0);
  // Begins like a good blob but is one byte longer than allowed.
  std::copy(good.begin(), good.begin() + 6, oversized.begin());
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> data;
  } cases[] = {
      {"a blob as text", kRegSz, good},
      {"a status record", kRegBinary, std::vector<uint8_t>(108, 0x10)},
      {"a cut blob", kRegBinary, cut},
      {"an empty value", kRegBinary, {}},
      {"a value past the bound", kRegBinary, oversized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, u"\\\\srv\\q", c.type, c.data.data(),
                        c.data.size());
    DetailsStore store(registry, key.get());
    PrinterDetails d = Sample();
    d.model = "untouched";
    // Corrupt is kept apart from none: there is a value, but its contents are not handed out and d
    // stays as it was.
    EXPECT_EQ(store.Load(u"\\\\srv\\q", d), DetailsLoad::kCorrupt);
    EXPECT_EQ(d.model, "untouched");
    // Written, not unchanged, even for the blob held as text, whose bytes are exactly those being
    // stored. The value's type therefore counts in the comparison too.
    EXPECT_EQ(store.Store(u"\\\\srv\\q", Sample()), DetailsWrite::kWritten);
    EXPECT_EQ(store.Load(u"\\\\srv\\q", d), DetailsLoad::kFound);
    EXPECT_EQ(d, Sample());
    EXPECT_EQ(Names().size(), 1u);
  }
}

TEST_F(DetailsStoreTest, AFailedWriteIsTriedAgain) {
  // Fails a single time, as the second store below goes through.
  registry.Failures().Fail("SetValue", kDetailsKey + u"\\P", kErrorAccessDenied);
  DetailsStore store(registry, key.get());
  EXPECT_EQ(store.Store(u"P", Sample()), DetailsWrite::kFailed);
  // Written rather than unchanged: the failed attempt must not be remembered as stored.
  EXPECT_EQ(store.Store(u"P", Sample()), DetailsWrite::kWritten);
  PrinterDetails d;
  EXPECT_EQ(store.Load(u"P", d), DetailsLoad::kFound);
}

// With a null key each method reports its plain failure result and makes no registry call at all.
// Remove returns false here, whereas with a key it returns true for a name that was never stored.
TEST(DetailsStoreWithoutKeyTest, DoesNothing) {
  FakeRegistry registry;
  DetailsStore store(registry, nullptr);
  PrinterDetails d = Sample();
  EXPECT_EQ(store.Load(u"P", d), DetailsLoad::kNone);
  EXPECT_EQ(store.Store(u"P", d), DetailsWrite::kFailed);
  EXPECT_FALSE(store.Remove(u"P"));
  store.RemoveStale({});
  EXPECT_TRUE(registry.Calls().empty());
}

}  // namespace
}  // namespace qv
