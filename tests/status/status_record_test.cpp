// The status record's normalisation, every access of the service to the
// status database, and the simulated records in the printers' keys.
#include "status/status_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"
#include "status/printer_key.h"

namespace qv {
namespace {

// The fake registry's call log and its failure injection name a key with its root spelled out,
// while its accessors take the root as a handle and the path apart. This prefix turns a path
// constant into the logged form.
const std::u16string kHklm = u"HKLM\\";

// Each operation over a database owner of its own, as a pass of one
// printer has it.
void StoreStatusRecord(Registry& registry, const char16_t* printer, const char16_t* port,
                       StatusRecord& record) {
  // The owner is a temporary, so it is gone, and its keys are closed, by the time this helper
  // returns. Tests can therefore expect zero open handles right after a call. The store's result
  // is dropped here; tests that need it call the class directly.
  StatusDatabase(registry).StoreStatusRecord(printer, port, record);
}
bool LoadStoredRecord(Registry& registry, const char16_t* printer, StatusRecord& record) {
  return StatusDatabase(registry).LoadStoredRecord(printer, record);
}
// Simulated records are read from the printer's own key, not from the status database, so this
// load goes through PrinterKey.
bool LoadSimulatedRecord(Registry& registry, const char16_t* printer, StatusRecord& record) {
  return PrinterKey(registry, printer).LoadSimulatedRecord(record);
}
void RemoveStaleRecords(Registry& registry, const std::vector<PrinterInfo>& printers) {
  StatusDatabase(registry).RemoveStaleRecords(printers);
}

// Fills every byte, so whole records can be compared. Neighbouring bytes differ: Pattern(7) is 7,
// 8, 9 and so on, wrapping past 255. A copy shifted by one byte or cut short therefore shows up as
// a mismatch.
StatusRecord Pattern(uint8_t seed) {
  StatusRecord r;
  for (size_t i = 0; i < kStatusRecordSize; ++i) r.bytes[i] = static_cast<uint8_t>(seed + i);
  return r;
}

// Copies the record into a vector so that EXPECT_EQ compares it by content and prints the bytes
// when two records differ.
std::vector<uint8_t> Bytes(const StatusRecord& r) {
  return std::vector<uint8_t>(r.bytes, r.bytes + kStatusRecordSize);
}

// The first row meets all three conditions, code 0x81 with details 0x05 and 0x30. The other rows
// break the match in the code or in the details, so a check that drops one of the conditions fails
// here.
TEST(NormalizeStatusTest, OnlyTheReadyReportBecomesZero) {
  struct Case {
    const char* what;
    uint8_t code, first, second;
    bool changed;
    uint8_t expected;
  } cases[] = {
      {"ready report", 0x81, 0x05, 0x30, true, 0x00},
      {"0x81, other first detail", 0x81, 0x06, 0x30, false, 0x81},
      {"0x81, other second detail", 0x81, 0x05, 0x31, false, 0x81},
      {"0x81, details swapped", 0x81, 0x30, 0x05, false, 0x81},
      {"code 0x00 with the same details", 0x00, 0x05, 0x30, false, 0x00},
      {"code 0x01 with the same details", 0x01, 0x05, 0x30, false, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatusRecord r = Pattern(7);
    r.SetStatusCode(c.code);
    r.bytes[kFirstDetailOffset] = c.first;
    r.bytes[kSecondDetailOffset] = c.second;
    // Taken after the three fields are set and before the call, so that setting the expected code
    // in this copy gives the exact record the call should leave.
    StatusRecord before = r;
    // The result tells whether the record was changed, not whether its code is zero: the row that
    // starts with code 0x00 ends with 0x00 and still expects false.
    EXPECT_EQ(NormalizeStatus(r), c.changed);
    EXPECT_EQ(r.StatusCode(), c.expected);
    before.SetStatusCode(c.expected);
    EXPECT_EQ(Bytes(r), Bytes(before)) << "only the status code may change";
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty registry and an
// empty call log.
class StatusDatabaseTest : public ::testing::Test {
 protected:
  // Runs after the test body has returned, when owners local to the body are already destroyed. It
  // looks at the fixture's registry only; tests that make a FakeRegistry of their own check its
  // handles themselves.
  void TearDown() override { EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump(); }

  std::optional<FakeRegistry::RegValue> Stored(const char16_t* name) {
    return registry.GetValueAt(HkeyLocalMachine(), kStatusDatabasePath, name);
  }
  std::optional<FakeRegistry::RegValue> StoredPort(const char16_t* name) {
    return registry.GetValueAt(HkeyLocalMachine(), kStatusDatabasePortPath, name);
  }
  // Plants a value directly, without the service's code, and makes the database key if it is not
  // there yet. The size is free, so a test can plant records that are too short or that hold just
  // one byte.
  void PutRecord(const char16_t* printer, std::vector<uint8_t> bytes) {
    registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, printer, kRegBinary, bytes.data(),
                        bytes.size());
  }

  FakeRegistry registry;
};

TEST_F(StatusDatabaseTest, StoreWritesTheSameNormalisedBytesUnderPrinterAndPort) {
  StatusRecord r = Pattern(1);
  r.SetStatusCode(0x81);
  r.bytes[kFirstDetailOffset] = 0x05;
  r.bytes[kSecondDetailOffset] = 0x30;
  // The record goes in by reference and is normalised in place. The checks below can therefore
  // compare both stored copies with r itself, whose code is now 0x00 instead of 0x81.
  StoreStatusRecord(registry, u"Lindwell", u"USB001", r);

  EXPECT_EQ(r.StatusCode(), 0x00) << "the caller sees the normalised record";
  auto printer = Stored(u"Lindwell");
  auto port = StoredPort(u"USB001");
  // An assertion rather than an expectation, because the lines below dereference both optionals.
  ASSERT_TRUE(printer && port) << registry.Dump();
  EXPECT_EQ(printer->type, kRegBinary);
  EXPECT_EQ(printer->data, Bytes(r));
  EXPECT_EQ(port->type, kRegBinary);
  EXPECT_EQ(port->data, Bytes(r));

  const auto creates = registry.CallsOf("CreateKeyNoFollow");
  // The database comes first and its port key second. A third creation would mean that a store of
  // a read record had made the "Simulated" key, which it has no use for.
  ASSERT_EQ(creates.size(), 2u);
  // Masking with the wanted rights before comparing lets the call ask for further access bits
  // without failing the test.
  EXPECT_EQ(creates[0].access & kKeyReadWrite, kKeyReadWrite)
      << "the database serves the pass's reads too";
  EXPECT_EQ(creates[1].access & kKeyWrite, kKeyWrite);
}

// A pass's owner opens "Status Database" once, when the pass begins, and
// "Port" at the first store; every load, store and the stale walk use
// them, and both close when the owner goes. What is read and written, and
// in which order, is what the operations on their own do.
TEST_F(StatusDatabaseTest, OnePassOpensEachKeyOnce) {
  // With a record planted, the database exists before the pass begins, so the pass opens it
  // instead of creating it. "Gone" gives the stale walk something to delete.
  PutRecord(u"A", std::vector<uint8_t>(kStatusRecordSize, 1));
  PutRecord(u"Gone", std::vector<uint8_t>(kStatusRecordSize, 2));
  registry.ClearCalls();
  {
    StatusDatabase database(registry);
    database.RemoveStaleRecords({{u"A", u"IP_1", u"x", 0, 0}, {u"B", u"IP_2", u"x", 0, 0}});
    for (const char16_t* printer : {u"A", u"B"}) {
      StatusRecord r = Pattern(9);
      (void)database.LoadStoredRecord(printer, r);
      database.StoreStatusRecord(printer, printer[0] == u'A' ? u"IP_1" : u"IP_2", r);
    }
    // "Simulated" was looked for but does not exist, so it adds no handle to the two.
    EXPECT_EQ(registry.OpenHandleCount(), 2u) << "the database and its port key, for the pass";
  }
  // Picks the calls whose name contains "Key", such as opens, creations, access queries and
  // closes. Value calls such as SetValue fall out and are counted separately below.
  std::vector<std::string> keyOps;
  for (const auto& call : registry.Calls())
    if (call.operation.find("Key") != std::string::npos)
      keyOps.push_back(call.operation + " " +
                       std::string(call.subject.begin(), call.subject.end()));
  // The path constant is an array that ends in a NUL; the end is moved back by one so that the NUL
  // does not become part of the string. Narrowing each character is enough because the path is
  // plain ASCII.
  const std::string db =
      "HKLM\\" + std::string(std::begin(kStatusDatabasePath), std::end(kStatusDatabasePath) - 1);
  // The database found is looked at once (who owns it); "Simulated" is
  // looked for once, and "Port", made here, needs no look.
  EXPECT_EQ(keyOps, (std::vector<std::string>{"OpenKeyNoFollow " + db, "GetKeyAccess " + db,
                                              "OpenKeyNoFollow " + db + "\\Simulated",
                                              "CreateKeyNoFollow " + db + "\\Port",
                                              "CloseKey " + db + "\\Port", "CloseKey " + db}))
      << registry.Dump();
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kStatusDatabasePath),
            (std::vector<std::u16string>{u"A", u"B"}));
  // The load for "B" finds no value but still counts as a query.
  EXPECT_EQ(registry.CallsOf("QueryValue").size(), 3u) << "two loads and the database's link check";
  // Two printers, each with a printer copy and a port copy. No mark is written, as neither record
  // is simulated.
  EXPECT_EQ(registry.CallsOf("SetValue").size(), 4u);
}

// A database that cannot be made at one store is tried again at the next,
// as the pass's next printer always did.
TEST_F(StatusDatabaseTest, AKeyThatCouldNotBeMadeIsTriedAgainAtTheNextStore) {
  // The last argument limits each failure to one call. The store for "A" uses up the first and
  // never reaches the port key; the store for "B" makes the database and uses up the second; the
  // store for "C" gets through to both keys.
  registry.Failures().Fail("CreateKeyNoFollow", kHklm + kStatusDatabasePath, kErrorAccessDenied, 1);
  registry.Failures().Fail("CreateKeyNoFollow", kHklm + kStatusDatabasePortPath, kErrorAccessDenied,
                           1);
  // One owner serves all three stores, so the test shows that a failed creation is not remembered
  // for the rest of the pass.
  StatusDatabase database(registry);
  StatusRecord r = Pattern(4);
  database.StoreStatusRecord(u"A", u"IP_1", r);
  EXPECT_FALSE(Stored(u"A"));
  database.StoreStatusRecord(u"B", u"IP_2", r);
  EXPECT_TRUE(Stored(u"B"));
  EXPECT_FALSE(StoredPort(u"IP_2")) << "the port key's first creation failed";
  database.StoreStatusRecord(u"C", u"IP_3", r);
  EXPECT_TRUE(StoredPort(u"IP_3"));
}

// The printer copy is written before the port key is made. Losing the database therefore loses
// both copies, while losing the port key costs the port copy alone.
TEST_F(StatusDatabaseTest, StoreFailuresStopAtTheKeyThatCannotBeCreated) {
  struct Case {
    const char* what;
    std::u16string failingKey;
    bool printerWritten, portWritten;
  } cases[] = {
      {"status database", kHklm + kStatusDatabasePath, false, false},
      {"port subkey", kHklm + kStatusDatabasePortPath, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a registry without the keys or failures of the row before. The fixture's
    // check at the end does not see this one, hence the handle count at the end of the loop.
    FakeRegistry reg;
    reg.Failures().Fail("CreateKeyNoFollow", c.failingKey, kErrorAccessDenied);
    StatusRecord r = Pattern(3);
    StoreStatusRecord(reg, u"P", u"IP_1", r);
    EXPECT_EQ(reg.GetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"P").has_value(),
              c.printerWritten);
    EXPECT_EQ(reg.GetValueAt(HkeyLocalMachine(), kStatusDatabasePortPath, u"IP_1").has_value(),
              c.portWritten);
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

TEST_F(StatusDatabaseTest, FailedPrinterWriteStillWritesThePortCopy) {
  // The first write's outcome is not looked at: the port copy follows.
  PutRecord(u"P", std::vector<uint8_t>(kStatusRecordSize, 0xEE));
  // The failure names the value "P" below the database key, so the write of "IP_1" under the port
  // key is not affected.
  registry.Failures().Fail("SetValue", kHklm + kStatusDatabasePath + u"\\P", kErrorAccessDenied);
  StatusRecord r = Pattern(5);
  StoreStatusRecord(registry, u"P", u"IP_1", r);
  EXPECT_EQ(Stored(u"P")->data, std::vector<uint8_t>(kStatusRecordSize, 0xEE))
      << "the previous record stays";
  auto port = StoredPort(u"IP_1");
  ASSERT_TRUE(port) << registry.Dump();
  EXPECT_EQ(port->data, Bytes(r));
  // The failed write is logged too, which makes two. The value planted by PutRecord does not count
  // as a SetValue call.
  EXPECT_EQ(registry.CallsOf("SetValue").size(), 2u);
}

// A value of up to 108 bytes replaces that many bytes at the start of the record and leaves the
// rest as it was. One byte more and the value counts as absent. An empty simulated value counts as
// loaded although it changes nothing.
TEST_F(StatusDatabaseTest, LoadsOverlayTheStartOfTheRecordOrCountAsAbsent) {
  struct Case {
    const char* what;
    bool simulated;
    size_t size;
    bool loaded;
  } cases[] = {
      {"stored, whole record", false, 108, true}, {"stored, 10 bytes", false, 10, true},
      {"stored, 109 bytes", false, 109, false},   {"simulated, whole record", true, 108, true},
      {"simulated, 10 bytes", true, 10, true},    {"simulated, 109 bytes", true, 109, false},
      {"simulated, empty value", true, 0, true},
  };
  const std::u16string printerKey = std::u16string(kPrintersKeyPath) + u"\\Quenvar A";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry reg;
    std::vector<uint8_t> value(c.size);
    // The value's byte at any index differs from the record's, 0xA0 + i against 0x10 + i, so a
    // byte that was wrongly copied or wrongly left alone is noticed.
    for (size_t i = 0; i < c.size; ++i) value[i] = static_cast<uint8_t>(0xA0 + i);
    // Any value type is accepted.
    if (c.simulated)
      reg.SetValueAt(HkeyLocalMachine(), printerKey, kSimPrinterStatusValue, kRegDword,
                     value.data(), value.size());
    else
      reg.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Quenvar A", kRegDword, value.data(),
                     value.size());

    StatusRecord r = Pattern(0x10);
    const StatusRecord before = r;
    bool loaded = c.simulated ? LoadSimulatedRecord(reg, u"Quenvar A", r)
                              : LoadStoredRecord(reg, u"Quenvar A", r);
    EXPECT_EQ(loaded, c.loaded);
    for (size_t i = 0; i < kStatusRecordSize; ++i) {
      // With the 10-byte value, bytes 0 to 9 become 0xA0 to 0xA9, and byte 10 keeps its 0x1A from
      // the pattern. With 109 bytes the whole record stays as it was.
      uint8_t expected = (c.loaded && i < c.size) ? value[i] : before.bytes[i];
      ASSERT_EQ(r.bytes[i], expected) << "byte " << i;
    }
    // Without this the loop below would pass on an empty list and prove nothing about the access
    // asked for.
    ASSERT_FALSE(reg.CallsOf("OpenKeyNoFollow").empty());
    for (const auto& call : reg.CallsOf("OpenKeyNoFollow"))
      EXPECT_EQ(call.access & kKeyReadWrite, kKeyReadWrite);
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

TEST_F(StatusDatabaseTest, LoadsFailWithoutKeyOrValue) {
  StatusRecord r = Pattern(0);
  EXPECT_FALSE(LoadStoredRecord(registry, u"P", r)) << "no status database";
  EXPECT_FALSE(LoadSimulatedRecord(registry, u"P", r)) << "no printer key";
  // Planting another printer's record creates the database key, so the second round of loads gets
  // past the key and fails at the value.
  PutRecord(u"Other", std::vector<uint8_t>(108, 1));
  registry.CreateKeyPath(HkeyLocalMachine(), std::u16string(kPrintersKeyPath) + u"\\P");
  EXPECT_FALSE(LoadStoredRecord(registry, u"P", r)) << "no value of that name";
  EXPECT_FALSE(LoadSimulatedRecord(registry, u"P", r)) << "no SimPrinterStatus";
  // None of the four failed loads may touch the caller's record, so a caller can go on with what
  // it had.
  EXPECT_EQ(Bytes(r), Bytes(Pattern(0)));
}

TEST_F(StatusDatabaseTest, RemoveStaleRecordsKeepsExactlyTheEnumeratedNames) {
  // Creation order is enumeration order: stale values follow one another.
  for (const char16_t* name :
       {u"Kept", u"Gone 1", u"Gone 2", u"Gone 3", u"Case Only", u"Unsupported", u"Gone 4"})
    PutRecord(name, std::vector<uint8_t>(108, 0));
  // Has the name of a stale printer but lies under the port key, where it must survive.
  registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePortPath, u"Gone 1", kRegBinary, "x", 1);

  // "Unsupported" has a foreign driver and still keeps its record: being in the list is what
  // counts, not the driver. Names are compared exactly, so "CASE ONLY" does not protect "Case
  // Only".
  std::vector<PrinterInfo> printers = {
      {u"Kept", u"USB001", u"Quenvar Lindwell 7260N", 0, 0},
      {u"Unsupported", u"LPT1:", u"Some Other Driver", 0, 0},
      {u"CASE ONLY", u"USB002", u"Quenvar Lindwell 7260N", 0, 0},
  };
  RemoveStaleRecords(registry, printers);

  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kStatusDatabasePath),
            std::vector<std::u16string>({u"Kept", u"Unsupported"}))
      << "\"Case Only\" differs from its printer in case only: it goes\n"
      << registry.Dump();
  EXPECT_TRUE(StoredPort(u"Gone 1")) << "the port copies are never examined";
  ASSERT_FALSE(registry.CallsOf("OpenKeyNoFollow").empty());
  // The walk needs write access as well as read access because it deletes values through the key
  // it enumerates.
  EXPECT_EQ(registry.CallsOf("OpenKeyNoFollow")[0].access & kKeyReadWrite, kKeyReadWrite);
}

TEST_F(StatusDatabaseTest, RemoveStaleRecordsLeavesNamesTooLongToReadAndGoesOn) {
  // 259 characters and the terminator fill the name buffer exactly; one
  // more does not fit.
  const std::u16string longest(259, u'F');
  const std::u16string tooLong(260, u'L');
  // The name that does not fit stands between stale ones. A walk that stopped at it would leave
  // the 259-character name and "Gone B" behind, and one that tried it again at the same index
  // would not end.
  PutRecord(u"Gone A", {1});
  PutRecord(tooLong.c_str(), {1});
  PutRecord(longest.c_str(), {1});
  PutRecord(u"Gone B", {1});
  PutRecord(u"Here", {1});
  RemoveStaleRecords(registry, {{u"Here", u"USB001", u"x", 0, 0}});
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kStatusDatabasePath),
            std::vector<std::u16string>({tooLong, u"Here"}))
      << registry.Dump();
}

TEST_F(StatusDatabaseTest, RemoveStaleRecordsDeletesANameThatHoldsANulByItsWholeName) {
  // Cut at its NUL, the stale name would be the live printer's.
  const std::u16string stale(u"Live\0old", 8);
  PutRecord(u"Live", {1});
  registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, stale, kRegBinary, "x", 1);
  RemoveStaleRecords(registry, {{u"Live", u"USB001", u"x", 0, 0}});
  // Deleting by a NUL-terminated name would have removed "Live" and left the stale value, the
  // reverse of what is expected here.
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kStatusDatabasePath),
            std::vector<std::u16string>({u"Live"}))
      << registry.Dump();
}

TEST_F(StatusDatabaseTest, RemoveStaleRecordsEndsOnAFailingWalkOrMissingKey) {
  RemoveStaleRecords(registry, {{u"P", u"USB001", u"x", 0, 0}});  // no key: nothing happens
  PutRecord(u"Gone", {1});
  // Every enumeration call fails from here on, so the walk has to give up on the error instead of
  // trying the same index for ever.
  registry.Failures().Fail("EnumValue", u"", kErrorAccessDenied, FailureInjector::kAlways);
  RemoveStaleRecords(registry, {{u"P", u"USB001", u"x", 0, 0}});  // must return
  EXPECT_TRUE(Stored(u"Gone"));
  // Enumeration has to work again, or the walk would not get as far as the deletion that fails
  // next.
  registry.Failures().Clear();
  // A value that cannot be deleted stays at its index. The walk must step over it, as staying
  // there to take the next value would find the same one again without end.
  registry.Failures().Fail("DeleteValueCounted", u"", kErrorAccessDenied, FailureInjector::kAlways);
  RemoveStaleRecords(registry, {{u"P", u"USB001", u"x", 0, 0}});  // must not spin on the value
  EXPECT_TRUE(Stored(u"Gone"));
}

// What users may plant where the database's keys belong: a link to a key
// of the system's (the stale walk would delete its values, the stores
// write records into it), or a key of their own with records of their own
// making. Each is removed, a link as a link, and the key made anew.
TEST_F(StatusDatabaseTest, PlantedDatabaseKeysAreRemovedNotFollowed) {
  // Stands for a system key that a planted link points to. Its single value is not the name of a
  // listed printer, so a stale walk that followed the link would delete it.
  const std::u16string target = u"SYSTEM\\CurrentControlSet\\Services\\qvNADB\\Parameters";
  const std::u16string simulatedPath =
      std::u16string(kStatusDatabasePath) + u"\\" + kStatusDatabaseSimulatedKeyName;
  struct Case {
    const char* what;
    std::u16string path;
    bool link;
  } cases[] = {
      {"database, a link", kStatusDatabasePath, true},
      {"database, a user's key", kStatusDatabasePath, false},
      {"port key, a link", kStatusDatabasePortPath, true},
      {"port key, a user's key", kStatusDatabasePortPath, false},
      {"simulated marks, a link", simulatedPath, true},
      {"simulated marks, a user's key", simulatedPath, false},
  };
  for (const auto& c : cases) {
    // Each of the six plants is tried with both kinds of store, since a simulated store also
    // writes to the "Simulated" key and a read one removes the mark there.
    for (bool simulated : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (simulated ? ", simulated record" : ", read record"));
      FakeRegistry reg;
      reg.SetStringAt(HkeyLocalMachine(), target, u"NoAutoRunFolders", u"C:\\Tools");
      reg.CreateKeyPath(HkeyLocalMachine(), kStatusDatabasePath);
      if (c.link) {
        reg.CreateLinkAt(HkeyLocalMachine(), c.path, target);
      } else {
        // A record for the printer, of the user's making.
        reg.SetValueAt(HkeyLocalMachine(), c.path, u"P", kRegBinary,
                       std::vector<uint8_t>(kStatusRecordSize, 0xEE).data(), kStatusRecordSize);
        reg.SetDwordAt(HkeyLocalMachine(), c.path, u"IP_1", 1);
        // The default access is kept except for the owner, so ownership alone marks this key as a
        // user's. The SID is the well-known one of the built-in Users group.
        KeyAccess user = FakeRegistry::DefaultKeyAccess();
        user.owner = u"S-1-5-32-545";
        reg.SetKeyAccessAt(HkeyLocalMachine(), c.path, user);
      }
      {
        StatusDatabase database(reg);
        // Follows the order of a pass: stale walk, load, store. "P" is in the list, so the walk by
        // itself would keep a planted record of that name; it has to vanish with its key.
        database.RemoveStaleRecords({{u"P", u"IP_1", u"x", 0, 0}});
        StatusRecord r = Pattern(0x20);
        const StatusRecord fresh = r;
        (void)database.LoadStoredRecord(u"P", r);
        EXPECT_EQ(Bytes(r), Bytes(fresh)) << "a planted record is not loaded";
        EXPECT_TRUE(database.StoreStatusRecord(u"P", u"IP_1", r, simulated));
      }
      // Covers both kinds of harm at once: a missing name would mean the walk deleted through the
      // link, an extra one that a store wrote through it.
      EXPECT_EQ(reg.ValueNamesAt(HkeyLocalMachine(), target),
                std::vector<std::u16string>{u"NoAutoRunFolders"})
          << reg.Dump();
      EXPECT_FALSE(reg.IsLinkAt(HkeyLocalMachine(), c.path));
      EXPECT_EQ(reg.GetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"P")->data,
                Bytes(Pattern(0x20)));
      EXPECT_EQ(reg.GetValueAt(HkeyLocalMachine(), kStatusDatabasePortPath, u"IP_1")->data,
                Bytes(Pattern(0x20)));
      // A mark is the DWORD 1 under the printer's name. After a read record there must be none,
      // even where the planted key had a value "P".
      EXPECT_EQ(reg.GetDwordAt(HkeyLocalMachine(), simulatedPath, u"P"),
                simulated ? std::optional<uint32_t>(1u) : std::nullopt);
      // No store writes a port name under "Simulated", so if "IP_1" were still here, the user's
      // key would have been kept and merely written to.
      EXPECT_FALSE(reg.GetValueAt(HkeyLocalMachine(), simulatedPath, u"IP_1"));
      EXPECT_EQ(reg.OpenHandleCount(), 0u);
    }
  }
}

// "Simulated" names exactly the printers whose stored record is simulated:
// marked before such a record is written, unmarked once a read one is, and
// removed with the printer's record when it is stale. The stale walk takes
// neither "Simulated" nor "Port" for a record.
TEST_F(StatusDatabaseTest, SimulatedMarksFollowTheStoredRecord) {
  const std::u16string marks =
      std::u16string(kStatusDatabasePath) + u"\\" + kStatusDatabaseSimulatedKeyName;
  StatusRecord r = Pattern(1);
  {
    StatusDatabase database(registry);
    EXPECT_TRUE(database.StoreStatusRecord(u"Sim", u"IP_1", r, true));
    EXPECT_TRUE(database.StoreStatusRecord(u"Read", u"IP_2", r, false));
    EXPECT_TRUE(database.StoreStatusRecord(u"Gone", u"IP_3", r, true));
  }
  // The mark is there by the time the simulated record is written.
  const auto sets = registry.CallsOf("SetValue");
  size_t first = 0;
  while (first < sets.size() && sets[first].subject != kHklm + kStatusDatabasePath) ++first;
  ASSERT_LT(first, sets.size());
  EXPECT_TRUE(first > 0 && sets[first - 1].subject == kHklm + marks) << "the mark comes first";
  auto mark = registry.GetValueAt(HkeyLocalMachine(), marks, u"Sim");
  ASSERT_TRUE(mark) << registry.Dump();
  EXPECT_EQ(mark->type, kRegDword);
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), marks),
            (std::vector<std::u16string>{u"Sim", u"Gone"}));

  // The next pass: "Sim" read from its printer, "Gone" no longer there.
  {
    // A new owner stands for a new pass and has to find the marks in the registry. The walk
    // removes the record and the mark of "Gone", and the read store then takes the mark off "Sim".
    StatusDatabase database(registry);
    database.RemoveStaleRecords({{u"Sim", u"IP_1", u"x", 0, 0}, {u"Read", u"IP_2", u"x", 0, 0}});
    EXPECT_TRUE(database.StoreStatusRecord(u"Sim", u"IP_1", r, false));
  }
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kStatusDatabasePath),
            (std::vector<std::u16string>{u"Sim", u"Read"}));
  // The marks are gone but their key stays, as the list of subkeys below shows.
  EXPECT_TRUE(registry.ValueNamesAt(HkeyLocalMachine(), marks).empty()) << registry.Dump();
  EXPECT_EQ(registry.SubkeyNamesAt(HkeyLocalMachine(), kStatusDatabasePath),
            (std::vector<std::u16string>{u"Port", u"Simulated"}))
      << "the subkeys are no records";
}

// A simulated record whose mark cannot be written is not stored: the
// printer keeps the record it had.
TEST_F(StatusDatabaseTest, ASimulatedRecordThatCannotBeMarkedIsNotStored) {
  const std::u16string marks =
      kHklm + kStatusDatabasePath + u"\\" + kStatusDatabaseSimulatedKeyName;
  PutRecord(u"P", std::vector<uint8_t>(kStatusRecordSize, 0x11));
  // A mark can fail in two places. In the first round its key cannot be created; in the second the
  // key can be made but the value cannot be written.
  for (const char* op : {"CreateKeyNoFollow", "SetValue"}) {
    SCOPED_TRACE(op);
    // Takes back the failure of the round before, so that the second round gets past the creation
    // of the key and fails at the write.
    registry.Failures().Clear();
    registry.Failures().Fail(op, marks, kErrorAccessDenied, FailureInjector::kAlways);
    StatusRecord r = Pattern(2);
    // The caller learns of the refusal from the result. Neither copy is written: the old record
    // stays under the printer's name, and nothing appears under the port's.
    EXPECT_FALSE(StatusDatabase(registry).StoreStatusRecord(u"P", u"IP_1", r, true));
    EXPECT_EQ(Stored(u"P")->data, std::vector<uint8_t>(kStatusRecordSize, 0x11));
    EXPECT_FALSE(StoredPort(u"IP_1"));
  }
}

}  // namespace
}  // namespace qv
