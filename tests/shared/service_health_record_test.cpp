// The health record's writer and reader side by side over the doubles: what
// one writes the other reads back, a reader between two writes sees one
// whole record, the key's security, and what each write costs.
#include "shared/service_health_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/utc_time.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_security.h"

namespace qv {
namespace {

const std::u16string kHealthFullPath = std::u16string(u"HKLM\\") + kHealthKeyPath;

// A registry that runs a hook after each value write or read, on the
// caller's thread and outside the double's lock: what the hook does lands
// between two calls of a writer or a reader.
class HookedRegistry : public FakeRegistry {
 public:
  std::function<void(const std::u16string& name)> afterSet;
  std::function<void(const std::u16string& name)> afterQuery;

  Status SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                  uint32_t size) override {
    const Status s = FakeRegistry::SetValue(key, name, type, data, size);
    if (afterSet) afterSet(name ? name : u"");
    return s;
  }
  Status QueryValue(RegKey key, const char16_t* name, uint32_t* type, void* data,
                    uint32_t* size) override {
    const Status s = FakeRegistry::QueryValue(key, name, type, data, size);
    // The size query of a text and its read are one read here.
    if (afterQuery && data != nullptr) afterQuery(name ? name : u"");
    return s;
  }
};

HealthRecord Sample(uint64_t base) {
  HealthRecord r;
  r.lastPass = base + 6123;
  r.lastPassMs = 123;
  r.enumerated = 7;
  r.supported = 5;
  r.stored = 4;
  r.netError = 0;
  r.usbError = kErrorModNotFound;
  r.netMissing = u"NetworkReadStatus";
  r.usbRefused = u"C:\\qv\\qvksmusb.dll may be written by S-1-5-11";
  r.batchRefused = u"C:\\qv\\ may be written by S-1-5-32-545";
  r.programUnsafe = u"C:\\ lets S-1-5-11 take the program's folder away (delete)";
  r.worker = 1;
  r.lastCommand = base + 1000;
  r.community = kHealthCommunityStored;
  r.started = base;
  r.version = u"1.123";
  return r;
}

class HealthRecordTest : public ::testing::Test {
 protected:
  HealthRecordTest() {
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    registry.SetDescriptorCapture([this](const void* d) {
      std::u16string text;
      (void)security.DescriptorToString(static_cast<SecurityDescriptorHandle>(const_cast<void*>(d)),
                                        kOwnerSecurityInformation | kDaclSecurityInformation,
                                        &text);
      return text;
    });
  }
  ~HealthRecordTest() override {
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
    EXPECT_EQ(security.OpenHandleCount(), 0u) << security.Dump();
  }
  HealthRecord Read() { return ReadHealthRecord(registry, clock); }

  HookedRegistry registry;
  FakeSecurity security;
  FakeParking parking;
  FakeClock clock{parking};
};

TEST_F(HealthRecordTest, WhatTheWriterWritesTheReaderReadsBack) {
  HealthRecordWriter writer(registry, security, 4);
  EXPECT_FALSE(Read().present) << "no record yet";
  HealthRecord written = Sample(kFakeUtcStart);
  ASSERT_TRUE(writer.Write(written));
  written.present = true;
  EXPECT_EQ(Read(), written);

  // A later write of what changed, absent times included.
  written.lastPass = kFakeUtcStart + 12000;
  written.lastCommand.reset();
  written.usbRefused.clear();
  written.programUnsafe.clear();
  ASSERT_TRUE(writer.Write(written));
  EXPECT_EQ(Read(), written);
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthLastPassValue),
            FormatUtcTime(kFakeUtcStart + 12000));
}

// A reader between two writes: one that runs while a write is half done
// finds the sequence odd and says the record is unsettled; one whose reads
// a whole write lands between finds the sequence changed and reads again.
// Neither shows the new pass beside the old start.
TEST_F(HealthRecordTest, AReaderBetweenTwoWritesSeesOneWholeRecord) {
  HealthRecordWriter writer(registry, security, 0);
  const HealthRecord first = Sample(kFakeUtcStart);
  ASSERT_TRUE(writer.Write(first));
  HealthRecord second = Sample(kFakeUtcStart + 600000);  // a new start: every fact differs
  second.version = u"1.124";

  // The writer stops after its first fact, and a reader runs there.
  bool interrupted = false;
  HealthRecord seen;
  registry.afterSet = [&](const std::u16string& name) {
    if (interrupted || name != kHealthLastPassValue) return;
    interrupted = true;
    seen = Read();
  };
  ASSERT_TRUE(writer.Write(second));
  ASSERT_TRUE(interrupted);
  // Inside the write the reader could not get a whole record: it says so
  // and never mixes the two (the write could not go on while it waited).
  EXPECT_FALSE(seen.consistent);
  EXPECT_EQ(clock.Sleeps().size(), static_cast<size_t>(kHealthReadAttempts - 1));

  // A reader whose reads a whole write lands between: it reads again and
  // gets the new record whole.
  HealthRecord third = Sample(kFakeUtcStart + 1200000);
  third.version = u"1.125";
  bool wrote = false;
  registry.afterQuery = [&](const std::u16string& name) {
    if (wrote || name != kHealthLastPassValue) return;
    wrote = true;
    EXPECT_TRUE(writer.Write(third));
  };
  HealthRecord read = Read();
  ASSERT_TRUE(wrote);
  third.present = true;
  EXPECT_EQ(read, third);
  EXPECT_EQ(read.started, third.started) << "the start of the same write as the pass";
}

// A writer that stops half-way (a failed write, a process that ended) leaves
// the sequence odd: readers say the record is unsettled until the next
// write, which is whole.
TEST_F(HealthRecordTest, AnUnfinishedWriteIsNeverTakenForAWholeOne) {
  HealthRecordWriter writer(registry, security, 0);
  ASSERT_TRUE(writer.Write(Sample(kFakeUtcStart)));
  registry.Failures().Fail("SetValue", kHealthFullPath + u"\\" + kHealthStartTimeValue,
                           kErrorAccessDenied, 1);
  EXPECT_FALSE(writer.Write(Sample(kFakeUtcStart + 6000)));
  EXPECT_FALSE(Read().consistent);
  registry.ClearCalls();
  ASSERT_TRUE(writer.Write(Sample(kFakeUtcStart + 12000)));
  EXPECT_TRUE(Read().consistent);
  EXPECT_EQ(registry.CallsOf("SetKeySecurity").size(), 1u) << "a whole write after the failure";
}

// The key is made with its own protected list, the list is put right on a
// key found with another, and every fact and the list are written again
// every hundred writes: a forged value does not stay.
TEST_F(HealthRecordTest, TheKeysSecurityAndAWholeWriteEveryHundred) {
  // A key someone else made, with a forged value.
  registry.CreateKeyPath(HkeyLocalMachine(), kHealthKeyPath);
  registry.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue, u"forged");
  HealthRecordWriter writer(registry, security, 0);
  HealthRecord r = Sample(kFakeUtcStart);
  ASSERT_TRUE(writer.Write(r));
  auto applied = registry.SecurityAt(HkeyLocalMachine(), kHealthKeyPath);
  ASSERT_TRUE(applied) << registry.Dump();
  EXPECT_EQ(applied->captured, kHealthKeySecurity);
  EXPECT_EQ(applied->information, kOwnerSecurityInformation | kDaclSecurityInformation |
                                      kProtectedDaclSecurityInformation);
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue),
            u"1.123");

  // Forged again after the first write: partial writes leave it, the
  // hundredth write puts it right.
  registry.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue, u"forged");
  registry.ClearCalls();
  for (uint32_t i = 1; i < kHealthWholeWriteEvery; ++i) {
    r.lastPass = *r.lastPass + 6000;
    ASSERT_TRUE(writer.Write(r));
  }
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue),
            u"forged");
  EXPECT_TRUE(registry.CallsOf("SetKeySecurity").empty());
  r.lastPass = *r.lastPass + 6000;
  ASSERT_TRUE(writer.Write(r));
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue),
            u"1.123");
  EXPECT_EQ(registry.CallsOf("SetKeySecurity").size(), 1u);

  // A key made anew gets the list at its creation as well.
  HookedRegistry fresh;
  fresh.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  HealthRecordWriter freshWriter(fresh, security, 0);
  ASSERT_TRUE(freshWriter.Write(r));
  auto created = fresh.SecurityAt(HkeyLocalMachine(), kHealthKeyPath);
  ASSERT_TRUE(created);
  EXPECT_EQ(fresh.CallsOf("SetKeySecurity").size(), 1u);
}

// What a write costs: a whole one every value with the sequence around
// them; a later one the pass's time and duration with the sequence around
// them, between opening the product key, creating or opening the health key
// (and looking at it) and closing both; no value is read.
TEST_F(HealthRecordTest, AWriteOfWhatChangedCostsTheChangedValuesAndTheSequence) {
  constexpr size_t kFacts = 18;
  HealthRecordWriter writer(registry, security, 0);
  HealthRecord r = Sample(kFakeUtcStart);
  ASSERT_TRUE(writer.Write(r));
  EXPECT_EQ(registry.CallsOf("SetValue").size(), kFacts + 2);
  registry.ClearCalls();
  r.lastPass = *r.lastPass + 6000;
  r.lastPassMs = 124;
  ASSERT_TRUE(writer.Write(r));
  std::vector<std::string> ops;
  for (const auto& call : registry.Calls()) ops.push_back(call.operation);
  // The health key found is looked at (a link? whose?) before it is used.
  EXPECT_EQ(ops, (std::vector<std::string>{"OpenKey", "CreateKeyNoFollow", "QueryValue",
                                           "GetKeyAccess", "CloseKey", "SetValue", "SetValue",
                                           "SetValue", "SetValue", "CloseKey"}));
  EXPECT_EQ(registry.GetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthSequenceValue), 4u);
}

// A health key that is not the service's own is never written into: a
// link (the writer would set the owner and list of its target, and write
// the facts there) goes as a link, a key a user made (who could keep a
// write handle open across the new list) goes with what was in it; the
// key is then made anew, with the health key's list.
TEST_F(HealthRecordTest, APlantedHealthKeyIsRemovedAndMadeAnew) {
  const std::u16string target = u"SYSTEM\\CurrentControlSet\\Services\\qvNADB\\Parameters";
  struct Case {
    const char* what;
    bool link;
  } cases[] = {{"a link to the service's own settings", true}, {"a key a user made", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HookedRegistry reg;
    reg.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    reg.SetStringAt(HkeyLocalMachine(), target, u"NoAutoRunFolders", u"C:\\Tools");
    if (c.link) {
      reg.CreateLinkAt(HkeyLocalMachine(), kHealthKeyPath, target);
    } else {
      reg.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue, u"forged");
      reg.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, u"Planted", u"x");
      KeyAccess user = FakeRegistry::DefaultKeyAccess();
      user.owner = u"S-1-5-21-1-2-3-1001";
      reg.SetKeyAccessAt(HkeyLocalMachine(), kHealthKeyPath, user);
    }
    HealthRecordWriter writer(reg, security, 0);
    ASSERT_TRUE(writer.Write(Sample(kFakeUtcStart)));

    EXPECT_EQ(reg.ValueNamesAt(HkeyLocalMachine(), target),
              std::vector<std::u16string>{u"NoAutoRunFolders"})
        << reg.Dump();
    EXPECT_FALSE(reg.SecurityAt(HkeyLocalMachine(), target)) << "the target's list is its own";
    EXPECT_FALSE(reg.IsLinkAt(HkeyLocalMachine(), kHealthKeyPath));
    EXPECT_FALSE(reg.GetValueAt(HkeyLocalMachine(), kHealthKeyPath, u"Planted"));
    EXPECT_EQ(reg.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue), u"1.123");
    EXPECT_EQ(reg.CallsOf("SetKeySecurity").size(), 1u);
    EXPECT_EQ(reg.CallsOf("SetKeySecurity")[0].subject, u"HKLM\\" + std::u16string(kHealthKeyPath));
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

// The record never makes the product key, whose absence the service's start
// looks at; a failed write leaves the rest as it was.
TEST_F(HealthRecordTest, NeverMakesTheProductKey) {
  FakeRegistry bare;
  HealthRecordWriter writer(bare, security, 0);
  const std::string before = bare.Dump();
  EXPECT_FALSE(writer.Write(Sample(kFakeUtcStart)));
  EXPECT_EQ(bare.Dump(), before);
  EXPECT_EQ(bare.OpenHandleCount(), 0u);
}

// Under the product key a pass holds: the health key is reached through
// that handle, which stays the caller's; without one nothing is written and
// the next write is whole.
TEST_F(HealthRecordTest, WritesThroughTheProductKeyItIsGiven) {
  HealthRecordWriter writer(registry, security, 0);
  EXPECT_FALSE(writer.Write(nullptr, Sample(kFakeUtcStart)));
  EXPECT_FALSE(registry.KeyExists(HkeyLocalMachine(), kHealthKeyPath));
  ScopedKey product(registry);
  ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyCreateSubKey, product.put()),
            kSuccess);
  ASSERT_TRUE(writer.Write(product.get(), Sample(kFakeUtcStart)));
  ASSERT_TRUE(writer.Write(product.get(), Sample(kFakeUtcStart + 6000)));
  EXPECT_FALSE(writer.Write(nullptr, Sample(kFakeUtcStart + 12000)));
  registry.ClearCalls();
  ASSERT_TRUE(writer.Write(product.get(), Sample(kFakeUtcStart + 18000)));
  EXPECT_EQ(registry.CallsOf("SetKeySecurity").size(), 1u) << "a whole write after none";
  EXPECT_TRUE(registry.CallsOf("OpenKey").empty()) << "the product key is the caller's";
  EXPECT_EQ(Read().lastPass, Sample(kFakeUtcStart + 18000).lastPass);
  EXPECT_EQ(registry.OpenHandleCount(), 1u) << "only the caller's product key";
}

}  // namespace
}  // namespace qv
