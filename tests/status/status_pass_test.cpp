// One status pass over the doubles, with stand-in reader functions that
// answer per printer and record what they were given.
#include "status/status_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/community_channel.h"
#include "common/printer_details.h"
#include "common/reader_module_contract.h"
#include "common/registry_paths.h"
#include "common/status_record_layout.h"
#include "common/supply_history.h"
#include "status/details_store.h"
#include "status/history_store.h"
#include "status/service_parameters.h"
#include "tests/support/world.h"

namespace qv {
namespace {

// Driver name that AddNet and AddUsb give their printers, so those count as supported.
// OnlySupportedModelsAreOpened shows that the match ignores case but covers the whole name: the
// same text without its final N is another model.
constexpr char16_t kSupported[] = u"Quenvar Lindwell 7260N";
// Not zero, so that a byte kept from the reader can be told from one the pass zeroed. Fill writes
// it everywhere but at the code and the two detail offsets.
constexpr uint8_t kFill = 0x5A;  // what the stand-in readers put in every other byte

// What a stand-in reader answers for one printer (by address or by name).
struct Answer {
  // When false, NetRead and UsbRead return 0 and leave the record exactly as the pass handed it
  // over.
  bool ok = true;
  // A printer without a script gets a default Answer, so a stored 0x02 means in many tests simply
  // "read successfully and stored".
  uint8_t code = 0x02;
  uint8_t first = 0;
  uint8_t second = 0;
  bool touch = true;  // false: report success without writing anything
};

// The strings are copies because the reader is handed bare pointers. recordOnEntry is taken before
// Fill runs, so it shows what the pass had put in the record, not what the reader left there.
struct NetCall {
  std::string address, community;
  std::vector<uint8_t> recordOnEntry;
};
struct UsbCall {
  std::u16string printer, port;
  std::vector<uint8_t> recordOnEntry;
};
struct LinkCall {
  std::u16string port;
  uintptr_t reserved1, reserved2;
  uint64_t capacity;
};
// One type serves both details functions: NetDetails leaves printer and port empty, UsbDetails
// leaves address empty. A test tells the two apart by whether printer is empty.
struct DetailsCall {
  std::string address;           // network
  std::u16string printer, port;  // USB
  uint32_t capacity;
};
// Copies of everything NetBeginRound was given, in the order given, so that the call can be
// examined after the pass has ended.
struct RoundCall {
  std::vector<std::string> addresses;
  std::string community;
  NetworkRoundSettings settings;
  // Set against the number of reads before the pass, this proves the order: if both are equal, the
  // round began before the first network read of that pass.
  size_t netCallsBefore;  // NetworkReadStatus calls made before this one
};
// What a details function answers: a blob, handed over as the size
// protocol says, or a size of its own (0: none; past the capacity: a blob
// that does not fit, nothing written).
struct DetailsAnswer {
  std::vector<uint8_t> blob;
  // When set, it wins over blob and nothing is copied. {{}, kMaxDetailsSize + 1} thus stands for a
  // blob that does not fit without having to build one.
  std::optional<uint32_t> size;
};

// The readers are plain functions, as the modules' exports are: their
// script lives here, reset by each test.
struct Readers {
  // An address that is absent gets a default Answer, a successful read with code 0x02. To make a
  // read fail, a test has to add an entry with ok false.
  std::map<std::string, Answer> net;               // by address
  std::map<std::u16string, Answer> usb;            // by printer name
  std::map<std::u16string, std::u16string> links;  // by port; absent: false
  std::vector<NetCall> netCalls;
  std::vector<UsbCall> usbCalls;
  std::vector<LinkCall> linkCalls;
  std::map<std::string, DetailsAnswer> netDetails;     // by address; absent: 0
  std::map<std::u16string, DetailsAnswer> usbDetails;  // by printer name; absent: 0
  std::vector<DetailsCall> detailsCalls;
  std::vector<RoundCall> roundCalls;
  // What NetBeginRound returns: the tests use 1 for a round that began and 0 for one that did not.
  int32_t roundResult = 1;
};
// The readers are bare function pointers with no context argument, so this is their way to the
// current script. Fresh points it at the new world and Finish sets it back to null, so a reader
// may be called only between the two.
Readers* g_readers = nullptr;

// The order matters: memset covers the whole record first, then the three bytes a test can choose
// are written over it. With touch false the record stays as it came in, which lets a test see the
// pass's own starting content in what is stored.
void Fill(const Answer& a, uint8_t* record) {
  if (!a.touch) return;
  std::memset(record, kFill, kStatusRecordSize);
  record[kStatusCodeOffset] = a.code;
  record[kFirstDetailOffset] = a.first;
  record[kSecondDetailOffset] = a.second;
}

// Takes its copy of the record before Fill overwrites it, then answers by address. A failed answer
// returns 0 without writing, so whatever is stored afterwards is the pass's own work.
int32_t NetRead(const char* address, const char* community, uint8_t* record) {
  g_readers->netCalls.push_back({address, community, {record, record + kStatusRecordSize}});
  // Asks count before indexing, because operator[] on a map would add an entry for an address that
  // a test left unscripted.
  Answer a = g_readers->net.count(address) ? g_readers->net[address] : Answer{};
  if (a.ok) Fill(a, record);
  return a.ok ? 1 : 0;
}

// The USB counterpart of NetRead, but answering by printer name, so two printers on one port can
// have different scripts. The port is recorded for the tests and plays no part in choosing the
// answer.
int32_t UsbRead(const char16_t* printer, const char16_t* port, uint8_t* record) {
  g_readers->usbCalls.push_back({printer, port, {record, record + kStatusRecordSize}});
  Answer a = g_readers->usb.count(printer) ? g_readers->usb[printer] : Answer{};
  if (a.ok) Fill(a, record);
  // Success is 7 here and 1 in NetRead: the pass has to accept a nonzero result, not one
  // particular number.
  return a.ok ? 7 : 0;
}

// Answers from the links table by port. A port without an entry gives 0, which the pass must treat
// as "no link" whatever the buffer holds.
uint8_t UsbLink(const char16_t* port, uintptr_t r1, uintptr_t r2, char16_t* buffer,
                uint64_t capacity) {
  g_readers->linkCalls.push_back({port, r1, r2, capacity});
  auto it = g_readers->links.find(port);
  if (it == g_readers->links.end()) {
    buffer[0] = u'?';  // a false answer's buffer is not to be trusted
    return 0;
  }
  // Copies size + 1 units so that the terminator goes along; the pass has no other way to learn
  // the length, since the result is just 1.
  std::memcpy(buffer, it->second.c_str(), (it->second.size() + 1) * sizeof(char16_t));
  return 1;
}

// Copies the addresses and the settings out of the caller's memory, and notes how many network
// reads came before. It reads nothing itself: the pass still calls NetRead for the printers of the
// round.
int32_t NetBeginRound(const char* const* addresses, uint32_t count, const char* community,
                      const NetworkRoundSettings* settings) {
  RoundCall call{{}, community, *settings, g_readers->netCalls.size()};
  for (uint32_t i = 0; i < count; ++i) call.addresses.emplace_back(addresses[i]);
  g_readers->roundCalls.push_back(std::move(call));
  return g_readers->roundResult;
}

// Returns the size the blob needs, whether or not it was copied. A blob of 100 bytes with a
// capacity of 50 returns 100 and writes nothing, so the caller must compare the result with its
// capacity before using the buffer. A null answer gives 0, which means no details.
uint32_t GiveDetails(const DetailsAnswer* answer, uint8_t* blob, uint32_t capacity) {
  if (!answer) return 0;
  if (answer->size) return *answer->size;
  const auto size = static_cast<uint32_t>(answer->blob.size());
  if (size <= capacity) std::memcpy(blob, answer->blob.data(), size);
  return size;
}

// Records the call before looking for an answer, so calls that end with "no details" are counted
// too. Several tests rest on that count to tell "asked, had none" from "not asked".
uint32_t NetDetails(const char* address, uint8_t* blob, uint32_t capacity) {
  g_readers->detailsCalls.push_back({address, {}, {}, capacity});
  auto it = g_readers->netDetails.find(address);
  return GiveDetails(it == g_readers->netDetails.end() ? nullptr : &it->second, blob, capacity);
}

uint32_t UsbDetails(const char16_t* printer, const char16_t* port, uint8_t* blob,
                    uint32_t capacity) {
  g_readers->detailsCalls.push_back({{}, printer, port, capacity});
  auto it = g_readers->usbDetails.find(printer);
  return GiveDetails(it == g_readers->usbDetails.end() ? nullptr : &it->second, blob, capacity);
}

// Everything one pass touches; tests of a table start a fresh one per case.
struct PassWorld {
  // The order of the members matters. The pass is built from references and pointers into world,
  // functions and community, so it comes last, and being destroyed in reverse order it goes first.
  Readers readers;
  World world;
  // The bound functions, which a test may change between passes.
  ReaderFunctions functions{&NetRead, &UsbRead, &UsbLink};
  CommunityChannel community{world.fake.registry};
  // SetReaders changes functions after this construction and the tests expect the next Run to use
  // the new pointers, so the pass has to look at this very object.
  StatusPass pass{world.fake.registry, world.fake.spooler, world.fake.console,
                  functions,           community,          &world.fake.security};
};

// Base of the pass tests. SetUp builds a PassWorld through Fresh, a test adds printers and scripts
// the readers, runs the pass, then looks at the fake registry and the recorded calls. Tests driven
// by a table call Fresh again for each case, so no stored record, counter or call log carries over
// from one case to the next.
class StatusPassTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Finish(); }

  // Ends the old world, builds a new one and points the raw pointers into it. Pointers or
  // references a test took earlier into the old world dangle afterwards. The ports cover the kinds
  // the pass tells apart: two network ports, two USB ports and a local one.
  void Fresh() {
    Finish();
    world = std::make_unique<PassWorld>();
    g_readers = &world->readers;
    readers = &world->readers;
    registry = &world->world.fake.registry;
    console = &world->world.fake.console;
    spooler = &world->world.fake.spooler;
    statusPass = &world->pass;
    spooler->AddPort({u"IP_10.0.0.7", u"TCPMON.DLL", true});
    // The address the port's monitor gives when asked through its transceiver. It ends up,
    // converted to narrow text, as the address that NetRead receives.
    spooler->SetXcvAnswer(u"IP_10.0.0.7", u"10.0.0.7");
    spooler->AddPort({u"IP_10.0.0.8", u"TCPMON.DLL", true});
    spooler->SetXcvAnswer(u"IP_10.0.0.8", u"10.0.0.8");
    spooler->AddPort({u"USB001", u"Dynamic Print Monitor", true});
    spooler->AddPort({u"USB002", u"Dynamic Print Monitor", true});
    spooler->AddPort({u"LPT1:", u"Local Port", true});
  }
  // Checks that no spooler or registry handle is left open, then destroys the world. The checks
  // come first because spooler and registry point into it. As both Fresh and TearDown come through
  // here, each table case gets the check as well as each test.
  void Finish() {
    // On the first Fresh of a test there is no world yet and the raw pointers are still null.
    if (!world) return;
    EXPECT_EQ(spooler->OpenHandleCount(), 0u) << spooler->Dump();
    EXPECT_EQ(registry->OpenHandleCount(), 0u) << registry->Dump();
    world.reset();
    g_readers = nullptr;
  }

  void AddNet(const char16_t* name, uint32_t attributes = 0, uint32_t status = 0,
              const char16_t* port = u"IP_10.0.0.7") {
    ASSERT_TRUE(spooler->AddPrinter({name, port, kSupported, attributes, status}));
  }
  void AddUsb(const char16_t* name, uint32_t attributes = 0, uint32_t status = 0,
              const char16_t* port = u"USB001") {
    ASSERT_TRUE(spooler->AddPrinter({name, port, kSupported, attributes, status}));
  }
  // The bytes stored for a printer, or nullopt when there is no value. A value that exists but is
  // empty comes back as an empty vector, so the two cases stay distinct.
  std::optional<std::vector<uint8_t>> Stored(const char16_t* printer) {
    auto v = registry->GetValueAt(HkeyLocalMachine(), kStatusDatabasePath, printer);
    if (!v) return std::nullopt;
    return v->data;
  }
  std::optional<std::vector<uint8_t>> StoredPort(const char16_t* port) {
    auto v = registry->GetValueAt(HkeyLocalMachine(), kStatusDatabasePortPath, port);
    if (!v) return std::nullopt;
    return v->data;
  }
  // The status code of a stored record, or -1 when there is none or it has another size than
  // kStatusRecordSize. A real code is one byte, 0 to 255, so -1 cannot be mistaken for one.
  int StoredCode(const char16_t* printer) {
    auto v = Stored(printer);
    if (!v || v->size() != kStatusRecordSize) return -1;
    return (*v)[kStatusCodeOffset];
  }
  void PutStored(const char16_t* printer, const std::vector<uint8_t>& bytes) {
    registry->SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, printer, kRegBinary, bytes.data(),
                         bytes.size());
  }
  // Plants the value under the printer's own key that makes the pass take its record from there
  // rather than from a reader.
  void PutSimulated(const char16_t* printer, const std::vector<uint8_t>& bytes) {
    registry->SetValueAt(HkeyLocalMachine(), std::u16string(kPrintersKeyPath) + u"\\" + printer,
                         kSimPrinterStatusValue, kRegBinary, bytes.data(), bytes.size());
  }
  // Nullopt means that the pass wrote no watch flag for the printer; that is different from a flag
  // of 0, which it writes for a printer it handled.
  std::optional<uint32_t> Watching(const char16_t* printer) {
    return registry->GetDwordAt(HkeyLocalMachine(),
                                std::u16string(kPrintersKeyPath) + u"\\" + printer, kWatchingValue);
  }
  // Counts one fixed debug line. The tests expect one for each call of the USB reader, also when
  // that read fails, and none for a network read, a simulated record or an unbound reader.
  size_t DebugTraces() {
    size_t n = 0;
    for (const auto& s : console->DebugOutput()) n += (s == "jjjjjj");
    return n;
  }

  // Replaces the functions in place between two passes; the pass object and its counter live on.
  // Trailing members left out of a braced list take their defaults, so a test that names three
  // functions has neither details nor rounds.
  void SetReaders(const ReaderFunctions& functions) { world->functions = functions; }

  std::unique_ptr<PassWorld> world;
  // These point into world and are renewed by Fresh. They are there so that tests need not spell
  // out the path through PassWorld.
  Readers* readers = nullptr;
  FakeRegistry* registry = nullptr;
  FakeConsole* console = nullptr;
  FakeSpooler* spooler = nullptr;
  StatusPass* statusPass = nullptr;
};

// A full-sized record that holds one fill byte throughout, apart from the code. With the default
// fill it is exactly what the pass stores after a failed read.
std::vector<uint8_t> Record(uint8_t code, uint8_t fill = 0) {
  std::vector<uint8_t> r(kStatusRecordSize, fill);
  r[kStatusCodeOffset] = code;
  return r;
}

// Stale records are removed only by a pass that saw at least one printer. An empty list may be a
// spooler that has nothing to say for a moment, and cleaning up on it would wipe every stored
// record.
TEST_F(StatusPassTest, NoPrintersIsSuccessAndRemovesNothing) {
  PutStored(u"Removed earlier", Record(0x02));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_TRUE(Stored(u"Removed earlier"));
  EXPECT_EQ(spooler->LastEnumPrintersFlags(), kPrinterEnumLocal | kPrinterEnumConnections);

  AddNet(u"Net");
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(Stored(u"Removed earlier")) << "a pass with printers removes it";
  EXPECT_TRUE(Stored(u"Net"));
}

// A failed enumeration says nothing about which printers exist, so the pass may neither read nor
// remove anything. The injected failure is used up by one call, which is why the second Run
// succeeds.
TEST_F(StatusPassTest, FailedEnumerationEndsThePassWithNothingDone) {
  AddNet(u"Net");
  PutStored(u"Gone", Record(0x02));
  spooler->Failures().Fail("EnumPrinters", u"", kErrorNotEnoughMemory);
  EXPECT_FALSE(statusPass->Run());
  EXPECT_TRUE(Stored(u"Gone"));
  EXPECT_FALSE(Stored(u"Net"));
  EXPECT_TRUE(readers->netCalls.empty());
  // The counter still moved: the next pass is an odd one, without link upkeep.
  AddUsb(u"Usb");
  EXPECT_TRUE(statusPass->Run());
  EXPECT_TRUE(readers->linkCalls.empty());
}

// "Lower" differs from the supported name in case alone, "Other" in a missing letter, and "Local"
// has a supported model on a port that is neither network nor USB. The records planted for the
// last two must outlive both passes, although nothing new is stored for them.
TEST_F(StatusPassTest, OnlySupportedModelsAreOpened) {
  ASSERT_TRUE(spooler->AddPrinter({u"Lower", u"USB001", u"quenvar lindwell 7260n", 0, 0}));
  ASSERT_TRUE(spooler->AddPrinter({u"Other", u"USB002", u"Quenvar Lindwell 7260", 0, 0}));
  ASSERT_TRUE(spooler->AddPrinter({u"Local", u"LPT1:", kSupported, 0, 0}));
  PutStored(u"Other", Record(0x44));
  PutStored(u"Local", Record(0x45));

  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(statusPass->Run());
    EXPECT_EQ(StoredCode(u"Lower"), 0x02) << "a case-only difference is still supported";
    EXPECT_EQ(Stored(u"Other"), Record(0x44)) << "unsupported: untouched but not stale";
    EXPECT_EQ(Stored(u"Local"), Record(0x45)) << "local port: classified, never stored";
    EXPECT_FALSE(Watching(u"Local"));
    EXPECT_FALSE(Watching(u"Other"));
    EXPECT_EQ(Watching(u"Lower"), 0u);
  }
  EXPECT_EQ(spooler->CallCount("OpenPrinter", u"Other"), 0u);
  // One opening in each of the two passes: the model is checked before the printer is opened, the
  // kind of port after.
  EXPECT_EQ(spooler->CallCount("OpenPrinter", u"Local"), 2u);
}

// Codes below 0x80 give way to the spooler's view; from 0x80 up they stay. Work offline is looked
// at before paused, so both together store 0x80. Paused stores 0x05, but a network printer's
// status must be exactly paused while for USB the bit is enough: with status 0x3 and reader code
// 0x02, the network printer keeps 0x02 and the USB one gets 0x05.
TEST_F(StatusPassTest, SpoolerViewOverridesLowCodesOnly) {
  struct Case {
    const char* what;
    bool usb;
    uint32_t attributes, status;
    uint8_t readerCode;
    uint8_t stored;
  } cases[] = {
      {"net: work offline over 0x02", false, kPrinterAttributeWorkOffline, 0, 0x02, 0x80},
      {"usb: work offline over 0x02", true, kPrinterAttributeWorkOffline, 0, 0x02, 0x80},
      {"net: work offline keeps 0x85", false, kPrinterAttributeWorkOffline, 0, 0x85, 0x85},
      {"usb: work offline keeps 0x85", true, kPrinterAttributeWorkOffline, 0, 0x85, 0x85},
      {"net: paused alone", false, 0, kPrinterStatusPaused, 0x02, 0x05},
      {"usb: paused alone", true, 0, kPrinterStatusPaused, 0x02, 0x05},
      {"net: paused with another flag keeps the code", false, 0, 0x1 | 0x2, 0x02, 0x02},
      {"usb: paused with another flag", true, 0, 0x1 | 0x2, 0x02, 0x05},
      {"net: offline status flag alone changes nothing", false, 0, kPrinterStatusOffline, 0x02,
       0x02},
      {"usb: offline status flag alone changes nothing", true, 0, kPrinterStatusOffline, 0x02,
       0x02},
      {"net: work offline and paused", false, kPrinterAttributeWorkOffline, 1, 0x02, 0x80},
      {"usb: work offline and paused", true, kPrinterAttributeWorkOffline, 1, 0x02, 0x80},
      {"usb: paused keeps 0x90", true, 0, 1, 0x90, 0x90},
      {"net: 0x7F is still low", false, 0, 1, 0x7F, 0x05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.usb) {
      AddUsb(u"P", c.attributes, c.status);
      // Only ok and the code are given, so both detail bytes stay 0. That is why the expected
      // record has zeros at those two offsets and kFill elsewhere.
      readers->usb[u"P"] = {true, c.readerCode};
    } else {
      AddNet(u"P", c.attributes, c.status);
      readers->net["10.0.0.7"] = {true, c.readerCode};
    }
    EXPECT_TRUE(statusPass->Run());
    std::vector<uint8_t> expected(kStatusRecordSize, kFill);
    expected[kStatusCodeOffset] = c.stored;
    expected[kFirstDetailOffset] = 0;
    expected[kSecondDetailOffset] = 0;
    EXPECT_EQ(Stored(u"P"), expected) << "the reader's other bytes are kept";
  }
}

// Code 0x81 with the details 0x05 and 0x30 is stored as 0. It lies above the range that the
// spooler's view may override, so this is a translation of its own, unlike 0x85 or 0x90, which are
// stored as read.
TEST_F(StatusPassTest, ReadyReportIsStoredAsZero) {
  AddUsb(u"P");
  readers->usb[u"P"] = {true, 0x81, 0x05, 0x30};
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(StoredCode(u"P"), 0x00);
  // The port copy is written from the finished record, after the code was translated, so both
  // copies are byte for byte the same.
  EXPECT_EQ(StoredPort(u"USB001"), Stored(u"P"));
}

// A failed read discards the old record instead of keeping it. A network printer gets
// StatusNetworkReadFailed whatever the spooler says; a USB printer gets StatusOffline if the
// spooler's offline bit is set, even beside other bits, and StatusUsbReadFailed otherwise. A
// reader that is not bound counts as a read that failed.
TEST_F(StatusPassTest, FailedReadsStoreZerosWithTheFailureCode) {
  struct Case {
    const char* what;
    bool usb;
    uint32_t status;
    bool unbound;  // the reader function could not be bound
    uint8_t code;
  } cases[] = {
      {"net", false, 0, false, StatusNetworkReadFailed},
      {"net, spooler says offline", false, kPrinterStatusOffline, false, StatusNetworkReadFailed},
      {"net, work offline", false, 0, false, StatusNetworkReadFailed},
      {"usb", true, 0, false, StatusUsbReadFailed},
      {"usb, spooler says offline", true, kPrinterStatusOffline | 1, false, StatusOffline},
      {"net, function not bound", false, kPrinterStatusOffline, true, StatusNetworkReadFailed},
      {"usb, function not bound", true, 0, true, StatusUsbReadFailed},
      {"usb, function not bound, offline", true, kPrinterStatusOffline, true, StatusOffline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // The attribute is derived from the case's label: a label containing "work offline" sets it.
    // Rewording such a label therefore changes what the case tests.
    uint32_t attributes = std::string(c.what).find("work offline") != std::string::npos
                              ? kPrinterAttributeWorkOffline
                              : 0;
    // The fill 0x77 makes any byte of the old record visible if it survived into the stored
    // result.
    PutStored(u"P", Record(0x11, 0x77));
    if (c.usb) {
      AddUsb(u"P", attributes, c.status);
      readers->usb[u"P"] = {false};
      // Unbinds just the side under test and leaves the other side's reader in place.
      if (c.unbound) SetReaders({&NetRead, nullptr, nullptr});
    } else {
      AddNet(u"P", attributes, c.status);
      readers->net["10.0.0.7"] = {false};
      if (c.unbound) SetReaders({nullptr, &UsbRead, &UsbLink});
    }
    EXPECT_TRUE(statusPass->Run());
    EXPECT_EQ(Stored(u"P"), Record(c.code)) << "all zeros apart from the code";
    EXPECT_EQ(StoredPort(c.usb ? u"USB001" : u"IP_10.0.0.7"), Record(c.code));
    EXPECT_EQ(Watching(u"P"), 0u) << "the watch flags are kept up after a failed read";
    // An unbound reader cannot be called, so 0 calls there; otherwise exactly 1, which also shows
    // that a failed read is not tried again within the pass.
    size_t calls = c.usb ? readers->usbCalls.size() : readers->netCalls.size();
    EXPECT_EQ(calls, c.unbound ? 0u : 1u);
    if (c.usb) {
      EXPECT_EQ(DebugTraces(), c.unbound ? 0u : 1u);
    }
  }
}

// The record buffer handed to a reader is not blank: it holds what was last stored for that
// printer. A reader that fills in just some of the bytes therefore keeps the rest from the last
// pass.
TEST_F(StatusPassTest, ReadersGetTheirArgumentsAndTheStoredRecord) {
  AddNet(u"Net", 0, 0, u"IP_10.0.0.8");
  AddUsb(u"Usb", 0, 0, u"USB002");
  std::vector<uint8_t> stored(kStatusRecordSize);
  // Each byte holds its own offset, modulo 256, so a copy that is shifted or cut short would not
  // compare equal.
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i);
  PutStored(u"Net", stored);
  PutStored(u"Usb", stored);
  char community[kCommunityNameBytes] = {};
  // Read through the same channel object the pass uses, so the test need not know what the
  // community name is.
  world->community.Read(community);

  EXPECT_TRUE(statusPass->Run());
  ASSERT_EQ(readers->netCalls.size(), 1u);
  EXPECT_EQ(readers->netCalls[0].address, "10.0.0.8");
  EXPECT_EQ(readers->netCalls[0].community, community);
  EXPECT_EQ(readers->netCalls[0].recordOnEntry, stored);
  ASSERT_EQ(readers->usbCalls.size(), 1u);
  EXPECT_EQ(readers->usbCalls[0].printer, u"Usb");
  EXPECT_EQ(readers->usbCalls[0].port, u"USB002");
  EXPECT_EQ(readers->usbCalls[0].recordOnEntry, stored);
  EXPECT_EQ(DebugTraces(), 1u);
}

TEST_F(StatusPassTest, EachPrinterStartsFromZerosNotThePreviousPrinter) {
  // The first printer's reader fills the record; the second's reports
  // success without writing, and a short stored record overlays only its
  // own bytes of the zeros.
  AddUsb(u"First", 0, 0, u"USB001");
  AddUsb(u"Second", 0, 0, u"USB002");
  AddNet(u"Third");
  readers->usb[u"First"] = {true, 0x33};
  // With touch false, the code and details of this answer go unused. What gets stored is the
  // buffer as the pass prepared it, so a trace of "First", 0x33 or kFill, would show here.
  readers->usb[u"Second"] = {true, 0, 0, 0, /*touch=*/false};
  readers->net["10.0.0.7"] = {true, 0, 0, 0, /*touch=*/false};
  PutStored(u"Third", {0xEE, 0xEE});
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(Stored(u"Second"), Record(0x00));
  std::vector<uint8_t> third = Record(0x00);
  // Just the first two bytes come from the short stored record. The remaining ones must be zero,
  // not bytes left over from "First" or "Second".
  third[0] = third[1] = 0xEE;
  EXPECT_EQ(Stored(u"Third"), third);
  ASSERT_EQ(readers->netCalls.size(), 1u);
  EXPECT_EQ(readers->netCalls[0].recordOnEntry, third);
}

// A simulated record replaces the reading alone. The spooler's override, the port copy and the
// watch flags all work on it as on a record that was read.
TEST_F(StatusPassTest, SimulatedRecordSkipsTheReadersButNotTheRest) {
  struct Case {
    const char* what;
    bool usb;
  } cases[] = {{"net", false}, {"usb", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.usb)
      AddUsb(u"P", kPrinterAttributeWorkOffline);
    else
      AddNet(u"P", kPrinterAttributeWorkOffline);
    std::vector<uint8_t> last(kStatusRecordSize, 0x66);
    PutStored(u"P", last);
    // Ten bytes are enough to impose a status code; the rest is the last record.
    std::vector<uint8_t> sim(10, 0x01);
    // Below 0x80 on purpose: the printer is set to work offline, so the override has to turn this
    // code into StatusOffline. The other nine simulated bytes must come through as 0x01.
    sim[kStatusCodeOffset] = 0x03;
    PutSimulated(u"P", sim);
    // A queue status of 1 under the printer's key is what makes the watch flag 1 at the end. Tests
    // that leave it out see 0.
    registry->SetDwordAt(HkeyLocalMachine(), std::u16string(kPrintersKeyPath) + u"\\P",
                         kQueueStatusValue, 1);

    EXPECT_TRUE(statusPass->Run());
    EXPECT_TRUE(readers->netCalls.empty());
    EXPECT_TRUE(readers->usbCalls.empty());
    EXPECT_TRUE(readers->linkCalls.empty()) << "first pass, yet no link call";
    EXPECT_EQ(DebugTraces(), 0u);
    std::vector<uint8_t> expected = last;
    // Rebuilds the expected record in the pass's order: the last stored record (0x66), then the
    // ten simulated bytes over its start, then the override of the code. Everything from byte 10
    // on stays 0x66.
    std::memcpy(expected.data(), sim.data(), sim.size());
    expected[kStatusCodeOffset] = StatusOffline;  // the override still applies
    EXPECT_EQ(Stored(u"P"), expected);
    EXPECT_EQ(StoredPort(c.usb ? u"USB001" : u"IP_10.0.0.7"), expected);
    EXPECT_EQ(Watching(u"P"), 1u);
  }
}

// Which stored records are simulated, as the pass tells its caller and as
// "Simulated" tells everyone else: the printer whose record came from
// "SimPrinterStatus" in this pass, and no other; once its value is gone,
// the next pass's read record is no longer marked.
TEST_F(StatusPassTest, APassTellsWhichStoredRecordsAreSimulated) {
  const std::u16string marks =
      std::u16string(kStatusDatabasePath) + u"\\" + kStatusDatabaseSimulatedKeyName;
  AddNet(u"Sim");
  AddUsb(u"Read");
  PutSimulated(u"Sim", std::vector<uint8_t>(kStatusRecordSize, 0x04));
  // Turns LastStored into pairs that can be compared, in the order the pass stored them. It asks
  // again at each use, because the list belongs to the latest pass.
  auto stored = [&] {
    std::vector<std::pair<std::u16string, bool>> out;
    for (const StoredPrinter& p : statusPass->LastStored())
      out.emplace_back(p.printerName, p.simulated);
    return out;
  };
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(stored(),
            (std::vector<std::pair<std::u16string, bool>>{{u"Sim", true}, {u"Read", false}}));
  // The mark is a DWORD of 1 named after the printer. A printer that was really read has no value
  // at all rather than a 0.
  EXPECT_EQ(registry->GetDwordAt(HkeyLocalMachine(), marks, u"Sim"), 1u) << registry->Dump();
  EXPECT_FALSE(registry->GetValueAt(HkeyLocalMachine(), marks, u"Read"));

  registry->SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Sim"), kSimPrinterStatusValue,
                       kRegBinary, "", 0);
  // Makes sure the registry really keeps a value of no bytes. Without that, the next step would be
  // testing a missing value instead of an empty one.
  ASSERT_TRUE(
      registry->GetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Sim"), kSimPrinterStatusValue));
  // An empty value is a simulated record too (it overlays nothing).
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(stored()[0], (std::pair<std::u16string, bool>{u"Sim", true}));
  // One byte more than a record makes the value count as missing. The printer is read normally
  // again, and the mark from the earlier passes has to go.
  registry->SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Sim"), kSimPrinterStatusValue,
                       kRegBinary, std::vector<uint8_t>(kStatusRecordSize + 1).data(),
                       kStatusRecordSize + 1);  // too long: absent
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(stored(),
            (std::vector<std::pair<std::u16string, bool>>{{u"Sim", false}, {u"Read", false}}));
  EXPECT_TRUE(registry->ValueNamesAt(HkeyLocalMachine(), marks).empty()) << registry->Dump();
  EXPECT_EQ(registry->OpenHandleCount(), 0u);
}

// The pass counts its runs and looks after the link on the first, third and so on, which gives the
// totals 1, 1, 2, 2 over four passes. The status read is not tied to this and happens all four
// times.
TEST_F(StatusPassTest, LinkUpkeepOnEveryOtherPass) {
  AddUsb(u"P");
  readers->links[u"USB001"] = u"\\\\?\\usb#vid_0001";
  std::vector<size_t> linkCallsAfter;
  for (int pass = 0; pass < 4; ++pass) {
    EXPECT_TRUE(statusPass->Run());
    linkCallsAfter.push_back(readers->linkCalls.size());
  }
  EXPECT_EQ(linkCallsAfter, std::vector<size_t>({1, 1, 2, 2}));
  EXPECT_EQ(readers->usbCalls.size(), 4u);
  EXPECT_EQ(DebugTraces(), 4u);
  ASSERT_FALSE(readers->linkCalls.empty());
  EXPECT_EQ(readers->linkCalls[0].port, u"USB001");
  EXPECT_EQ(readers->linkCalls[0].reserved1, 0u);
  EXPECT_EQ(readers->linkCalls[0].reserved2, 0u);
  EXPECT_EQ(readers->linkCalls[0].capacity, 260u);
  auto link = spooler->PrinterData(u"P", u"SymbolicLink");
  ASSERT_TRUE(link);
  // The link is stored with its terminator, two bytes a unit: 16 characters plus one make 34
  // bytes.
  EXPECT_EQ(link->bytes.size(), (std::u16string(u"\\\\?\\usb#vid_0001").size() + 1) * 2);
  // The link is fetched on the first and third pass, but written only when it differs from what is
  // stored.
  EXPECT_EQ(spooler->CallCount("SetPrinterData"), 1u) << "the third pass finds it equal";
}

TEST_F(StatusPassTest, LinkUpkeepWithoutAnAnswer) {
  AddUsb(u"NoDevice", 0, 0, u"USB001");
  AddUsb(u"Linked", 0, 0, u"USB002");
  readers->links[u"USB002"] = u"kept";
  // The module answers false for USB001: its link becomes empty.
  EXPECT_TRUE(statusPass->Run());
  auto empty = spooler->PrinterData(u"NoDevice", u"SymbolicLink");
  ASSERT_TRUE(empty);
  // A false answer and a missing function are different things: the first empties the stored link,
  // the second leaves it alone.
  EXPECT_EQ(empty->bytes, std::vector<uint8_t>(2, 0));
  // Without the link function there is no answer at all: the stored link
  // stays as it was, also on the next even pass.
  readers->links[u"USB002"] = u"changed";
  // The counter now stands at one pass, so the first Run below does no upkeep anyway. The second
  // is the one that would fetch "changed" if the link function were there.
  SetReaders({&NetRead, &UsbRead, nullptr});
  EXPECT_TRUE(statusPass->Run());
  EXPECT_TRUE(statusPass->Run());
  auto kept = spooler->PrinterData(u"Linked", u"SymbolicLink");
  ASSERT_TRUE(kept);
  // Four letters and a terminator, two bytes each. Had "changed" been stored, it would be 16.
  EXPECT_EQ(kept->bytes.size(), 10u) << "\"kept\" and its terminator";
  EXPECT_EQ(readers->linkCalls.size(), 2u) << "both on the first pass only";
  EXPECT_EQ(readers->usbCalls.size(), 6u) << "the reads go on";
}

// Pins down how many spooler and registry calls a pass costs. "Plain" has an unsupported driver
// and must add nothing. The logs are emptied before each pass, so all the counts are for one pass.
TEST_F(StatusPassTest, PassCostPerSupportedPrinter) {
  AddNet(u"Net");
  AddUsb(u"Usb");
  ASSERT_TRUE(spooler->AddPrinter({u"Plain", u"LPT1:", u"Another Driver", 0, 0}));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    spooler->ClearCalls();
    registry->ClearCalls();
    *readers = Readers();
    EXPECT_TRUE(statusPass->Run());
    EXPECT_EQ(spooler->CallCount("EnumPrinters"), 1u);
    for (const char16_t* p : {u"Net", u"Usb"}) {
      // Counts only openings with the access the pass uses for its work, so an opening with other
      // rights would not be mistaken for it.
      size_t useOpens = 0;
      for (const auto& call : spooler->Calls())
        if (call.operation == "OpenPrinter" && call.subject == p &&
            call.access == kPrinterAccessUse)
          ++useOpens;
      EXPECT_EQ(useOpens, 1u);
    }
    // One port enumeration serves both printers; their ports come from the
    // pass's own enumeration of printers, not from a second read.
    EXPECT_EQ(spooler->CallCount("EnumPorts"), 1u);
    EXPECT_EQ(spooler->CallCount("GetPrinter"), 0u);
    EXPECT_EQ(spooler->CallCount("OpenPrinter", u",XcvPort IP_10.0.0.7"), 1u);
    EXPECT_EQ(readers->netCalls.size() + readers->usbCalls.size(), 2u);
    // One USB printer, and the upkeep of its link falls on the first of the two passes.
    EXPECT_EQ(readers->linkCalls.size(), pass == 0 ? 1u : 0u);
    // Each key once: the status database and its port key for the pass, a
    // printer's key for its printer (from the second pass on they all
    // exist; the first makes them).
    if (pass == 1) {
      // The operation is compared by its beginning, so variants of OpenKey and CreateKey are
      // counted together under the key's full path.
      std::map<std::u16string, size_t> opens;
      for (const auto& call : registry->Calls())
        if (call.operation.rfind("OpenKey", 0) == 0 || call.operation.rfind("CreateKey", 0) == 0)
          ++opens[call.subject];
      const std::u16string hklm = u"HKLM\\";
      // The whole map is compared, so a key that is opened twice, or one that is not listed, fails
      // the test. A change that makes the pass open another key needs an entry here.
      EXPECT_EQ(opens,
                (std::map<std::u16string, size_t>{
                    {hklm + kStatusDatabasePath, 1},
                    {hklm + kStatusDatabasePortPath, 1},
                    // looked for, not there: no printer's record is simulated
                    {hklm + kStatusDatabasePath + u"\\" + kStatusDatabaseSimulatedKeyName, 1},
                    {hklm + kPrintersKeyPath + u"\\Net", 1},
                    {hklm + kPrintersKeyPath + u"\\Usb", 1},
                    {hklm + kProductKeyPath, 1},  // the community name
                    // looked for, to let stale details go; not made while
                    // no module gives details
                    {hklm + kDetailsPath, 1},
                    {hklm + kHistoryPath, 1},
                }))
          << registry->Dump();
    }
    EXPECT_EQ(spooler->OpenHandleCount(), 0u);
    EXPECT_EQ(registry->OpenHandleCount(), 0u);
  }
}

// A supported printer that cannot be opened is skipped: no read, no new record, and the old one is
// not taken for stale. The pass as a whole still succeeds. The failure is injected once, so the
// second pass gets through and stores 0x02.
TEST_F(StatusPassTest, UnopenablePrinterKeepsItsRecord) {
  AddUsb(u"P");
  PutStored(u"P", Record(0x12));
  spooler->FailOpen(u"P", kPrinterAccessUse, kErrorAccessDenied);
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(Stored(u"P"), Record(0x12));
  EXPECT_TRUE(readers->usbCalls.empty());
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(StoredCode(u"P"), 0x02);
}

// Records are kept by printer name, so a rename looks like one printer gone and another arrived.
// The port copy is named after the port and is not cleaned up with the printer.
TEST_F(StatusPassTest, RenamedOrDeletedPrinterLosesItsRecordButNotThePortCopy) {
  AddUsb(u"Old");
  EXPECT_TRUE(statusPass->Run());
  ASSERT_TRUE(Stored(u"Old"));
  ASSERT_TRUE(spooler->RenamePrinter(u"Old", u"New"));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(Stored(u"Old"));
  EXPECT_TRUE(Stored(u"New"));
  // Another printer is needed before "New" is removed, because a pass that finds no printers at
  // all removes no records.
  AddNet(u"Other");
  ASSERT_TRUE(spooler->RemovePrinter(u"New"));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(Stored(u"New"));
  EXPECT_TRUE(StoredPort(u"USB001"));
}

// The ports are listed lazily, when the first supported printer has been opened, and the list is
// then shared. With no supported printer, or none that opens, the listing does not happen at all.
TEST_F(StatusPassTest, OnePortEnumerationPerPassHoweverManyPrinters) {
  struct Case {
    const char* what;
    int supported;
    int unsupported;
    bool openable;
    size_t portEnumerations;
  } cases[] = {
      {"no supported printer", 0, 4, true, 0},
      {"supported printers that cannot be opened", 3, 1, false, 0},
      {"one supported printer", 1, 0, true, 1},
      {"forty supported printers", 40, 3, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    for (int i = 0; i < c.supported; ++i) {
      // Two letters count up the printers: 0 gives "PAa", 25 "PAz", 26 "PBa" and 39 "PBn". The
      // address follows the decimal digits, so number 39 is 10.2.3.9. All addresses differ, which
      // the count of distinct addresses below depends on.
      std::u16string n = u"P" + std::u16string(1, char16_t(u'A' + i / 26)) +
                         std::u16string(1, char16_t(u'a' + i % 26));
      std::u16string port = u"IP_" + n;
      spooler->AddPort({port, u"TCPMON.DLL", true});
      spooler->SetXcvAnswer(port, u"10.2." + std::u16string(1, char16_t(u'0' + i / 10)) + u"." +
                                      std::u16string(1, char16_t(u'0' + i % 10)));
      AddNet(n.c_str(), 0, 0, port.c_str());
      if (!c.openable)
        spooler->FailOpen(n, kPrinterAccessUse, kErrorAccessDenied, FailureInjector::kAlways);
    }
    for (int i = 0; i < c.unsupported; ++i)
      ASSERT_TRUE(spooler->AddPrinter({u"Other " + std::u16string(1, char16_t(u'0' + i)),
                                       u"IP_10.0.0.7", u"Another Driver", 0, 0}));
    // Printers that cannot be opened still count as supported, but none of them is stored. The
    // failure is injected with kAlways so that it holds for both passes.
    const size_t stored = c.openable ? c.supported : 0;
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      spooler->ClearCalls();
      *readers = Readers();
      EXPECT_TRUE(statusPass->Run());
      EXPECT_EQ(spooler->CallCount("EnumPorts"), c.portEnumerations);
      EXPECT_EQ(spooler->CallCount("GetPrinter"), 0u);
      // Every printer still gets its own port's address.
      ASSERT_EQ(readers->netCalls.size(), stored);
      std::set<std::string> addresses;
      for (const auto& call : readers->netCalls) addresses.insert(call.address);
      EXPECT_EQ(addresses.size(), stored);
      const PassCounts& counts = statusPass->LastCounts();
      // The three counts narrow step by step: everything listed, then those of a supported model,
      // then those for which a record was written.
      EXPECT_EQ(counts.enumerated, static_cast<uint32_t>(c.supported + c.unsupported));
      EXPECT_EQ(counts.supported, static_cast<uint32_t>(c.supported));
      EXPECT_EQ(counts.stored, stored);
    }
    // The ports are listed when the first printer that needs them is open.
    if (c.portEnumerations > 0) {
      const auto& log = spooler->Calls();
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[0].operation, "EnumPrinters");
      EXPECT_EQ(log[1].operation, "OpenPrinter");
      EXPECT_EQ(log[2].operation, "EnumPorts");
    }
  }
}

// A spooler may load a port monitor when its first transceiver opens and
// unload it at the last close (one in the service's own process does): the
// pass keeps the first transceiver of each network monitor open until it
// ends, so each monitor loads once a pass, and still asks every port's own.
TEST_F(StatusPassTest, EachNetworkMonitorStaysLoadedForThePass) {
  // A second network monitor beside TCPMON.DLL. With two ports on each, the test can see one
  // transceiver kept open per monitor rather than one for the whole pass.
  spooler->AddPort({u"WSD-1", u"WSD Port Monitor", true});
  spooler->SetXcvAnswer(u"WSD-1", u"fe80::1");
  spooler->AddPort({u"WSD-2", u"WSD Port Monitor", true});
  spooler->SetXcvAnswer(u"WSD-2", u"fe80::2");
  AddNet(u"A", 0, 0, u"IP_10.0.0.7");
  AddNet(u"W1", 0, 0, u"WSD-1");
  AddNet(u"B", 0, 0, u"IP_10.0.0.8");
  AddUsb(u"U");
  AddNet(u"W2", 0, 0, u"WSD-2");
  const std::u16string prefix = u",XcvPort ";
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    spooler->ClearCalls();
    *readers = Readers();
    EXPECT_TRUE(statusPass->Run());

    // The transceivers open at each question, followed through the log.
    std::multiset<std::u16string> open;
    // For each port that is asked, the transceivers open at that moment. The log is replayed call
    // by call, adding at an opening and taking away at a close, so the snapshot is exact.
    std::map<std::u16string, std::multiset<std::u16string>> openAtQuestion;
    size_t mostOpen = 0;
    for (const auto& call : spooler->Calls()) {
      bool transceiver = call.subject.compare(0, prefix.size(), prefix) == 0;
      if (call.operation == "OpenPrinter" && transceiver)
        open.insert(call.subject.substr(prefix.size()));
      if (call.operation == "ClosePrinter" && transceiver) {
        auto it = open.find(call.subject.substr(prefix.size()));
        ASSERT_NE(it, open.end()) << "closed without being open";
        open.erase(it);
      }
      if (call.operation == "XcvData") openAtQuestion[call.subject] = open;
      mostOpen = std::max(mostOpen, open.size());
    }
    EXPECT_TRUE(open.empty()) << "every transceiver is closed by the end of the pass";
    ASSERT_EQ(openAtQuestion.size(), 4u) << "one question per network printer, on its own port";
    for (const auto& [port, atQuestion] : openAtQuestion)
      EXPECT_EQ(atQuestion.count(port), 1u) << "asked on its own transceiver";
    // The second port of a monitor is asked while the first port's transceiver is still open, so
    // the monitor is not unloaded in between.
    EXPECT_EQ(openAtQuestion[u"IP_10.0.0.8"].count(u"IP_10.0.0.7"), 1u);
    EXPECT_EQ(openAtQuestion[u"WSD-2"].count(u"WSD-1"), 1u);
    // Traced over the list: A opens and keeps one, W1 a second for the other monitor, B opens a
    // third and closes it, and W2 does the same. More than three would mean that extra
    // transceivers are kept, less that a monitor was let go.
    EXPECT_EQ(mostOpen, 3u) << "one kept per monitor and the one being asked";
    std::set<std::string> addresses;
    for (const auto& call : readers->netCalls) addresses.insert(call.address);
    EXPECT_EQ(addresses, (std::set<std::string>{"10.0.0.7", "10.0.0.8", "fe80::1", "fe80::2"}));
  }
}

// The port list lives for one pass, so changes show at the next. The test takes one printer
// through a port that is missing, added and removed again, and then moves another printer from USB
// to a network port.
TEST_F(StatusPassTest, PortChangesAreSeenAtTheNextPass) {
  AddNet(u"Net", 0, 0, u"IP_NEW");
  AddUsb(u"Usb");
  readers->net["10.4.4.4"] = {true, 0x21};
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(Stored(u"Net")) << "no such port yet";
  EXPECT_TRUE(Stored(u"Usb"));

  // A port added between two passes classifies its printer at the next.
  spooler->AddPort({u"IP_NEW", u"TCPMON.DLL", true});
  spooler->SetXcvAnswer(u"IP_NEW", u"10.4.4.4");
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(StoredCode(u"Net"), 0x21);
  ASSERT_EQ(readers->netCalls.size(), 1u);
  EXPECT_EQ(readers->netCalls[0].address, "10.4.4.4");

  // A removed port leaves its printer unclassified, its record as it was.
  ASSERT_TRUE(spooler->RemovePort(u"IP_NEW"));
  // A code no reader here gives, planted to show that an unclassified printer's record is neither
  // rewritten nor removed.
  PutStored(u"Net", Record(0x22));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(Stored(u"Net"), Record(0x22));
  EXPECT_EQ(readers->netCalls.size(), 1u);

  // A printer moved to another port is read on the new one.
  ASSERT_TRUE(spooler->SetPrinterPort(u"Usb", u"IP_10.0.0.8"));
  EXPECT_TRUE(statusPass->Run());
  ASSERT_EQ(readers->netCalls.size(), 2u);
  EXPECT_EQ(readers->netCalls[1].address, "10.0.0.8");
  EXPECT_TRUE(StoredPort(u"IP_10.0.0.8"));
}

// The failed listing holds for the rest of the pass. The failure is injected for one call, so if
// the pass asked again for the second printer, the listing would work and "Usb" would be stored.
TEST_F(StatusPassTest, PortsThatCannotBeListedLeaveThePassUnclassified) {
  AddNet(u"Net");
  AddUsb(u"Usb");
  spooler->Failures().Fail("EnumPorts", u"", kErrorNotEnoughMemory);
  EXPECT_TRUE(statusPass->Run()) << "the printer enumeration worked";
  EXPECT_EQ(spooler->CallCount("EnumPorts"), 1u) << "not asked again for each printer";
  EXPECT_FALSE(Stored(u"Net"));
  EXPECT_FALSE(Stored(u"Usb"));
  EXPECT_EQ(statusPass->LastCounts().stored, 0u);
  EXPECT_TRUE(statusPass->Run());
  EXPECT_TRUE(Stored(u"Net"));
  EXPECT_TRUE(Stored(u"Usb"));
  EXPECT_EQ(statusPass->LastCounts().stored, 2u);
}

// The first pass leaves a stored count of 1, so the zeros below show that the counts are reset and
// not carried over from the last good pass.
TEST_F(StatusPassTest, FailedEnumerationCountsNothing) {
  AddNet(u"Net");
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(statusPass->LastCounts().stored, 1u);
  spooler->Failures().Fail("EnumPrinters", u"", kErrorNotEnoughMemory);
  EXPECT_FALSE(statusPass->Run());
  const PassCounts& counts = statusPass->LastCounts();
  EXPECT_EQ(counts.enumerated, 0u);
  EXPECT_EQ(counts.supported, 0u);
  EXPECT_EQ(counts.stored, 0u);
}

// A console whose OEM code page is 437, where Latin-1 and the OEM page
// give different bytes for the same letter.
class Cp437Console : public FakeConsole {
 public:
  // Converts up to the terminator: two letters to their bytes on page 437, ASCII as it is, and the
  // rest to a question mark. In Latin-1 the same two letters would be 0xFC and 0xE9, so a pass
  // that merely narrowed the text would be caught.
  Status WideToOem(const char16_t* text, std::string* result) override {
    std::string out;
    for (const char16_t* c = text; *c; ++c) {
      switch (*c) {
        case u'\u00FC': out.push_back('\x81'); break;  // u with diaeresis
        case u'\u00E9': out.push_back('\x82'); break;  // e with acute
        default: out.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
      }
    }
    *result = std::move(out);
    return kSuccess;
  }
};

// A pass that is told to end (its deadline, or a stop) leaves the printers
// it did not reach as they were, counts them, and the next pass begins
// with them; a pass that reaches every printer takes the list's order
// again.
TEST_F(StatusPassTest, APassEndedEarlyLeavesTheRestAsTheyWereAndTheNextBeginsWithThem) {
  const char16_t* const names[] = {u"A", u"B", u"C", u"D"};
  for (const char16_t* name : names) AddUsb(name);
  ASSERT_TRUE(spooler->AddPrinter({u"Other", u"USB002", u"Another make", 0, 0}));
  PutStored(u"C", Record(0x44, 0x11));
  PutStored(u"D", Record(0x45, 0x11));

  std::vector<uint32_t> asked;
  // The question a pass asks before each supported printer, with the number reached so far; false
  // ends the pass. Here 0 and 1 get a yes and 2 a no, so two printers are read and three questions
  // are recorded.
  auto twoAPass = [&](uint32_t reached) {
    asked.push_back(reached);
    return reached < 2;
  };
  // Empties the USB call log, runs one pass and returns the printers it read in order. It expects
  // the pass to succeed: ending early is not a failure.
  auto readsOf = [&](auto run) {
    readers->usbCalls.clear();
    EXPECT_TRUE(run());
    std::vector<std::u16string> read;
    for (const auto& call : readers->usbCalls) read.push_back(call.printer);
    return read;
  };

  EXPECT_EQ(readsOf([&] { return statusPass->Run(twoAPass); }),
            (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2})) << "asked before each supported printer";
  EXPECT_EQ(Stored(u"C"), Record(0x44, 0x11)) << "not reached: its record as it was";
  EXPECT_EQ(Stored(u"D"), Record(0x45, 0x11));
  EXPECT_FALSE(Watching(u"C")) << "nothing at all is written for a printer not reached";
  EXPECT_FALSE(StoredPort(u"USB001") == std::nullopt) << "those reached were stored";
  const PassCounts& counts = statusPass->LastCounts();
  EXPECT_EQ(counts.enumerated, 5u);
  EXPECT_EQ(counts.supported, 4u);
  EXPECT_EQ(counts.stored, 2u);
  // C and D. "Other" is not counted as left behind, since it has an unsupported model and would
  // not have been read anyway.
  EXPECT_EQ(counts.notReached, 2u);

  EXPECT_EQ(readsOf([&] { return statusPass->Run(twoAPass); }),
            (std::vector<std::u16string>{u"C", u"D"}));
  EXPECT_EQ(StoredCode(u"C"), 0x02);
  EXPECT_EQ(statusPass->LastCounts().notReached, 2u) << "A and B, this time";
  // Unbounded: from where the last pass ended, round the list.
  EXPECT_EQ(readsOf([&] { return statusPass->Run(); }),
            (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
  EXPECT_EQ(statusPass->LastCounts().notReached, 0u);

  // A stop before the first printer reaches none; the next begins there.
  EXPECT_EQ(readsOf([&] { return statusPass->Run([](uint32_t) { return false; }); }),
            std::vector<std::u16string>{});
  // All four supported printers are owed after this pass, though it still succeeds, and the failed
  // enumeration that follows must not forget them.
  EXPECT_EQ(statusPass->LastCounts().notReached, 4u);
  EXPECT_EQ(statusPass->LastCounts().stored, 0u);
  // A failed enumeration keeps what is owed.
  spooler->Failures().Fail("EnumPrinters", u"", kErrorNotEnoughMemory);
  EXPECT_FALSE(statusPass->Run());
  EXPECT_EQ(readsOf([&] { return statusPass->Run(twoAPass); }),
            (std::vector<std::u16string>{u"A", u"B"}));
}

// The first printer not reached may be gone by the next pass (deleted or
// renamed): the next one not reached that is still there begins it; when
// none is, the list's order does.
TEST_F(StatusPassTest, APrinterOwedAPassThatIsGoneHandsItsTurnOn) {
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"}) AddUsb(name);
  auto oneAPass = [](uint32_t reached) { return reached < 1; };
  // Runs one pass and returns the first printer it read, or an empty name if it read none. All
  // printers are on USB, so that log shows the whole order.
  auto firstRead = [&](const StatusPass::BetweenPrinters& between) {
    readers->usbCalls.clear();
    EXPECT_TRUE(statusPass->Run(between));
    return readers->usbCalls.empty() ? std::u16string() : readers->usbCalls[0].printer;
  };
  EXPECT_EQ(firstRead(oneAPass), u"A");
  ASSERT_TRUE(spooler->RemovePrinter(u"B"));
  EXPECT_EQ(firstRead(oneAPass), u"C") << "B is gone: C, the next owed";
  ASSERT_TRUE(spooler->RenamePrinter(u"D", u"D2"));
  EXPECT_EQ(firstRead(oneAPass), u"E") << "D is now D2, a printer of the list's end";
  EXPECT_EQ(firstRead(oneAPass), u"A") << "round the list";
  auto threeAPass = [](uint32_t reached) { return reached < 3; };
  // C and the next two are read, which leaves A as the one printer owed. Once A is removed there
  // is nobody left to begin with, so the next pass starts at the head of the list, which is C.
  EXPECT_EQ(firstRead(threeAPass), u"C");  // three read; A owed
  // Every printer owed is gone: the list's order.
  ASSERT_TRUE(spooler->RemovePrinter(u"A"));
  EXPECT_EQ(firstRead(oneAPass), u"C");
}

// Whatever share of the printers each pass reaches, each printer is read
// at least once in every run of passes long enough to go round them all,
// and each pass reaches as many as it is let.
TEST_F(StatusPassTest, NoPrinterIsStarvedWhenEveryPassEndsEarly) {
  struct Case {
    size_t printers;
    uint32_t perPass;
  };
  const Case cases[] = {{5, 1}, {5, 2}, {7, 3}, {6, 4}, {6, 6}, {3, 5}, {1, 1}};
  for (const Case& c : cases) {
    Fresh();
    std::vector<std::u16string> names;
    for (size_t i = 0; i < c.printers; ++i) {
      names.push_back(u"Printer " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
      AddUsb(names.back().c_str());
    }
    // Two unsupported printers among them change nothing.
    ASSERT_TRUE(spooler->AddPrinter({u"Unsupported 1", u"USB002", u"Another make", 0, 0}));
    // The number of passes needed to go round once, rounded up: 7 printers at 3 a pass give (7 + 3
    // - 1) / 3 = 3, and 3 printers at 5 a pass give 1. It is the longest wait that any printer may
    // have.
    const size_t round = (c.printers + c.perPass - 1) / c.perPass;
    std::map<std::u16string, std::vector<int>> passesOf;
    constexpr int kPasses = 40;
    for (int pass = 0; pass < kPasses; ++pass) {
      readers->usbCalls.clear();
      // ASSERT and not EXPECT: the checks that follow make no sense for a pass that failed.
      ASSERT_TRUE(statusPass->Run([&](uint32_t reached) { return reached < c.perPass; }));
      EXPECT_EQ(readers->usbCalls.size(), std::min<size_t>(c.perPass, c.printers))
          << c.printers << " printers, " << c.perPass << " a pass; pass " << pass;
      std::set<std::u16string> once;
      for (const auto& call : readers->usbCalls) {
        // insert reports false for a name already in the set, so a printer read twice in one pass
        // is caught even when the number of reads is right.
        EXPECT_TRUE(once.insert(call.printer).second) << "one read a printer a pass";
        passesOf[call.printer].push_back(pass);
      }
      EXPECT_EQ(statusPass->LastCounts().notReached,
                c.printers - std::min<size_t>(c.perPass, c.printers));
    }
    for (const std::u16string& name : names) {
      const std::vector<int>& passes = passesOf[name];
      ASSERT_FALSE(passes.empty()) << c.printers << "/" << c.perPass;
      // Three checks leave no window of that length without a read: the first read falls within
      // the first round, neighbouring reads are at most a round apart, and the last is less than a
      // round from the end.
      EXPECT_LT(static_cast<size_t>(passes.front()), round) << c.printers << "/" << c.perPass;
      for (size_t i = 1; i < passes.size(); ++i)
        EXPECT_LE(static_cast<size_t>(passes[i] - passes[i - 1]), round)
            << c.printers << "/" << c.perPass << ": a gap";
      EXPECT_GE(static_cast<size_t>(kPasses - 1 - passes.back()), 0u);
      EXPECT_LT(static_cast<size_t>(kPasses - 1 - passes.back()), round)
          << c.printers << "/" << c.perPass << ": not read at the end";
    }
  }
}

TEST_F(StatusPassTest, AddressGoesToTheReaderInTheOemCodePage) {
  Cp437Console oem;
  // A pass of its own over the fixture's registry, spooler and functions; just the console
  // differs. The fixture's statusPass goes on using the ordinary fake console.
  StatusPass pass(*registry, *spooler, oem, world->functions, world->community);
  spooler->AddPort({u"WSD-1", u"WSD Port Monitor", true});
  spooler->SetXcvAnswer(u"WSD-1", u"drucker-s\u00FCd.caf\u00E9");
  AddNet(u"Net", 0, 0, u"WSD-1");
  EXPECT_TRUE(pass.Run());
  ASSERT_EQ(readers->netCalls.size(), 1u);
  // The literal is split because a hex escape takes in all the hex digits that follow it, and the
  // "d" after \x81 is one.
  EXPECT_EQ(readers->netCalls[0].address,
            "drucker-s\x81"
            "d.caf\x82");

  // A conversion that fails hands the reader the empty address.
  console->Failures().Fail("WideToOem", u"", kErrorNotEnoughMemory);
  EXPECT_TRUE(statusPass->Run());
  ASSERT_EQ(readers->netCalls.size(), 2u);
  EXPECT_EQ(readers->netCalls[1].address, "");
}

// --- Rounds -----------------------------------------------------------------

// The pass with a network module that reads in rounds: network printers
// each on a port of its own, 10.9.0.1 up.
class StatusPassRoundTest : public StatusPassTest {
 protected:
  void SetUp() override {
    StatusPassTest::SetUp();
    BindRounds();
  }
  // The two nulls are the details functions, which these tests leave out; the round function comes
  // after them.
  void BindRounds() { SetReaders({&NetRead, &UsbRead, &UsbLink, nullptr, nullptr, &NetBeginRound}); }
  // A network printer on a port of its own; returns its address.
  std::string AddNetOwn(const std::u16string& name) {
    const int i = ++m_ports;
    const std::string address = "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    // Widening character by character is enough here, as the address consists of digits and dots.
    const std::u16string wide(address.begin(), address.end());
    spooler->AddPort({u"IP_" + wide, u"TCPMON.DLL", true});
    spooler->SetXcvAnswer(u"IP_" + wide, wide);
    EXPECT_TRUE(spooler->AddPrinter({name, u"IP_" + wide, kSupported, 0, 0}));
    return address;
  }
  // The addresses in the order they were read, over all passes since the log was last emptied.
  std::vector<std::string> NetReads() const {
    std::vector<std::string> out;
    for (const auto& call : readers->netCalls) out.push_back(call.address);
    return out;
  }
  void FreshRounds() {
    Fresh();
    BindRounds();
    m_ports = 0;
  }
  int m_ports = 0;
};

// Only the network printers that will be read are in the round, in the
// order they are read, and the round begins before the first of them is
// read, once a pass: never a simulated one, a USB one, one on a local
// port or one that cannot be opened. Each is classified once a pass.
TEST_F(StatusPassRoundTest, BeginsOnceAPassWithTheNetworkPrintersToBeRead) {
  const std::string a = AddNetOwn(u"A");
  AddUsb(u"Usb");
  const std::string sim = AddNetOwn(u"Sim");
  ASSERT_TRUE(spooler->AddPrinter({u"Local", u"LPT1:", kSupported, 0, 0}));
  const std::string b = AddNetOwn(u"B");
  const std::string shut = AddNetOwn(u"Shut");
  spooler->FailOpen(u"Shut", kPrinterAccessUse, kErrorAccessDenied, FailureInjector::kAlways);
  ASSERT_TRUE(spooler->AddPrinter({u"Other", u"IP_10.0.0.7", u"Another make", 0, 0}));
  PutSimulated(u"Sim", Record(0x04));
  char community[kCommunityNameBytes] = {};
  world->community.Read(community);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // The log of reads is not emptied between the two passes, so each pass's own reads begin at
    // this index.
    const size_t readsBefore = readers->netCalls.size();
    spooler->ClearCalls();
    registry->ClearCalls();
    EXPECT_TRUE(statusPass->Run());
    ASSERT_EQ(readers->roundCalls.size(), static_cast<size_t>(pass + 1)) << "once a pass";
    const RoundCall& round = readers->roundCalls.back();
    EXPECT_EQ(round.addresses, (std::vector<std::string>{a, b}));
    EXPECT_EQ(round.netCallsBefore, readsBefore) << "before the pass's first read";
    EXPECT_EQ(round.community, community);
    EXPECT_EQ(round.settings.size, sizeof(NetworkRoundSettings));
    const std::vector<std::string> reads = NetReads();
    EXPECT_EQ(std::vector<std::string>(reads.begin() + readsBefore, reads.end()),
              (std::vector<std::string>{a, b}));
    EXPECT_EQ(StoredCode(u"Sim"), 0x04);
    EXPECT_EQ(StoredCode(u"A"), 0x02);
    EXPECT_EQ(StoredCode(u"Usb"), 0x02);
    EXPECT_EQ(StoredCode(u"Local"), -1);
    // A, Usb, Sim and B. The simulated printer is stored though it is in no round; Local is not of
    // a kind that is stored, and Shut cannot be opened.
    EXPECT_EQ(statusPass->LastCounts().stored, 4u);
    // The simulated printer's port is asked for its address like the others, and once in spite of
    // the round: the pass classifies first and uses the result again for the read.
    for (const std::string& address : {a, sim, b}) {
      const std::u16string port = u"IP_" + std::u16string(address.begin(), address.end());
      EXPECT_EQ(spooler->CallCount("XcvData", port), 1u) << address;
    }
    EXPECT_EQ(spooler->CallCount("EnumPorts"), 1u);
  }
  const std::vector<std::string> reads = NetReads();
  EXPECT_EQ(std::count(reads.begin(), reads.end(), sim), 0);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), shut), 0);
}

// Without network printers to read there is no round; without the round
// function the pass reads as it always did and never looks at the round's
// settings.
TEST_F(StatusPassRoundTest, NoRoundWithoutNetworkPrintersOrWithoutTheFunction) {
  // The key as the registry's call log names it. Whether it was opened shows whether the pass
  // looked for the round's settings.
  const std::u16string parameters = u"HKLM\\" + std::u16string(kServiceParametersPath);
  AddUsb(u"Usb");
  const std::string sim = AddNetOwn(u"Sim");
  PutSimulated(u"Sim", Record(0x04));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_TRUE(readers->roundCalls.empty()) << "nothing but a simulated record on the network";
  EXPECT_EQ(registry->CallCount("OpenKey", parameters), 0u);
  EXPECT_EQ(StoredCode(u"Usb"), 0x02);

  const std::string a = AddNetOwn(u"A");
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(readers->roundCalls.size(), 1u);
  // The log was not emptied since the pass without a round, so this 1 belongs to the second pass
  // alone.
  EXPECT_EQ(registry->CallCount("OpenKey", parameters), 1u) << "read for the round";

  SetReaders({&NetRead, &UsbRead, &UsbLink});
  registry->ClearCalls();
  readers->netCalls.clear();
  EXPECT_TRUE(statusPass->Run());
  // Still the one round of the pass before: without the function none was added, yet A is read.
  EXPECT_EQ(readers->roundCalls.size(), 1u);
  EXPECT_EQ(NetReads(), std::vector<std::string>{a});
  EXPECT_EQ(registry->CallCount("OpenKey", parameters), 0u);
}

// A round that does not begin changes nothing: every printer is read and
// stored, one after another.
TEST_F(StatusPassRoundTest, ARoundThatDoesNotBeginChangesNothing) {
  const std::string a = AddNetOwn(u"A");
  const std::string b = AddNetOwn(u"B");
  readers->net[b] = {true, 0x10};
  readers->net[a] = {false};
  readers->roundResult = 0;
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(readers->roundCalls.size(), 1u);
  EXPECT_EQ(NetReads(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(StoredCode(u"A"), StatusNetworkReadFailed);
  EXPECT_EQ(StoredCode(u"B"), 0x10);
}

// At most kMaxRoundPrinters addresses go to the module, the first in the
// pass's order; the printers past them are still read.
TEST_F(StatusPassRoundTest, TheRoundTakesAtMostItsBound) {
  std::vector<std::string> all;
  for (uint32_t i = 0; i < kMaxRoundPrinters + 6; ++i) {
    std::u16string name = u"P";
    // Puts the digits in after the P, lowest first, so each next one lands before the last: 42
    // becomes P0042. The padding to four digits makes the order by name the same as the order by
    // number.
    for (uint32_t v = i, d = 0; d < 4; ++d, v /= 10) name.insert(1, 1, char16_t(u'0' + v % 10));
    all.push_back(AddNetOwn(name));
  }
  EXPECT_TRUE(statusPass->Run());
  ASSERT_EQ(readers->roundCalls.size(), 1u);
  // Six printers lie past the bound. They are missing from the round, but the list of reads below
  // contains all of them.
  EXPECT_EQ(readers->roundCalls[0].addresses,
            std::vector<std::string>(all.begin(), all.begin() + kMaxRoundPrinters));
  EXPECT_EQ(NetReads(), all);
  EXPECT_EQ(statusPass->LastCounts().stored, all.size());
}

// The pass's limit bounds the classification and the reads that may take
// long: a pass told to end while printers are classified hands over only
// those reached; once told to end while they are read, it still reads the
// round's printers (their reads return by the round's wait) and owes the
// others to the next pass, which begins with the first of them. A round
// that did not begin leaves every read asked about, as without rounds.
TEST_F(StatusPassRoundTest, ThePassesLimitBoundsTheClassificationAndTheLongReads) {
  const std::string a = AddNetOwn(u"A");
  AddUsb(u"U1", 0, 0, u"USB001");
  const std::string b = AddNetOwn(u"B");
  AddUsb(u"U2", 0, 0, u"USB002");
  const std::string c = AddNetOwn(u"C");
  std::vector<uint32_t> asked;
  // Lets the classification reach classifyLimit printers, and answers the
  // reads' questions with reached < readLimit.
  auto limits = [&](uint32_t classifyLimit, uint32_t readLimit) {
    asked.clear();
    return [&asked, classifyLimit, readLimit, reading = false](uint32_t reached) mutable {
      reading = reading || (!asked.empty() && reached <= asked.back());
      asked.push_back(reached);
      return reached < (reading ? readLimit : classifyLimit);
    };
  };
  auto usbReads = [&] {
    std::vector<std::u16string> out;
    for (const auto& call : readers->usbCalls) out.push_back(call.printer);
    return out;
  };
  auto fresh = [&] {
    readers->netCalls.clear();
    readers->usbCalls.clear();
  };

  // The classification reaches A and U1 and is told no at 2, so the round holds just A. A is read
  // unasked; U1 is asked about with one reached, and 1 < 9 lets it through. B, U2 and C are owed.
  EXPECT_TRUE(statusPass->Run(limits(2, 9)));
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 1})) << "the round's read is not asked about";
  EXPECT_EQ(readers->roundCalls.back().addresses, std::vector<std::string>{a});
  EXPECT_EQ(NetReads(), std::vector<std::string>{a});
  EXPECT_EQ(usbReads(), std::vector<std::u16string>{u"U1"});
  EXPECT_EQ(statusPass->LastCounts().notReached, 3u);

  fresh();
  // All five are classified, so there is no question with 5. B is read unasked, then U2 is asked
  // about with 1, and 1 < 1 is false. C and A are in the round and are read regardless, while U1
  // is left out without another question.
  EXPECT_TRUE(statusPass->Run(limits(5, 1)));
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 3, 4, 1})) << "B, U2, C, A, U1: U2 told no";
  EXPECT_EQ(readers->roundCalls.back().addresses, (std::vector<std::string>{b, c, a}));
  EXPECT_EQ(NetReads(), (std::vector<std::string>{b, c, a})) << "read after the no all the same";
  EXPECT_TRUE(usbReads().empty());
  EXPECT_EQ(statusPass->LastCounts().notReached, 2u);
  EXPECT_EQ(statusPass->LastCounts().stored, 3u);

  fresh();
  readers->roundResult = 0;
  // The round is refused, so the network reads are asked about too: U2 with 0 and C with 1 pass, A
  // with 2 does not. A, U1 and B are owed, and A begins the next pass.
  EXPECT_TRUE(statusPass->Run(limits(5, 2)));
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0, 1, 2})) << "U2, C, A, U1, B";
  EXPECT_EQ(readers->roundCalls.back().addresses, (std::vector<std::string>{c, a, b}));
  EXPECT_EQ(NetReads(), std::vector<std::string>{c});
  EXPECT_EQ(usbReads(), std::vector<std::u16string>{u"U2"});
  EXPECT_EQ(statusPass->LastCounts().notReached, 3u);

  fresh();
  readers->roundResult = 1;
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(readers->roundCalls.back().addresses, (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(usbReads(), (std::vector<std::u16string>{u"U1", u"U2"})) << "from A, owed first";
  EXPECT_EQ(statusPass->LastCounts().notReached, 0u);

  // A stop before the first printer: nothing classified, no round.
  const size_t rounds = readers->roundCalls.size();
  fresh();
  EXPECT_TRUE(statusPass->Run([](uint32_t) { return false; }));
  EXPECT_EQ(readers->roundCalls.size(), rounds);
  EXPECT_TRUE(readers->netCalls.empty());
  EXPECT_EQ(statusPass->LastCounts().notReached, 5u);
}

// The settings the round gets come from the service's Parameters key.
TEST_F(StatusPassRoundTest, TheRoundGetsTheParametersSettings) {
  AddNetOwn(u"A");
  registry->CreateKeyPath(HkeyLocalMachine(), kServiceParametersPath);
  registry->SetDwordAt(HkeyLocalMachine(), kServiceParametersPath, kNetworkRoundWaitValue, 300);
  registry->SetDwordAt(HkeyLocalMachine(), kServiceParametersPath, kNetworkAnswerWaitValue, 5000);
  EXPECT_TRUE(statusPass->Run());
  ASSERT_EQ(readers->roundCalls.size(), 1u);
  EXPECT_EQ(readers->roundCalls[0].settings.roundWaitMs, 300u);
  EXPECT_EQ(readers->roundCalls[0].settings.answerWaitMs, 5000u);
  // Read afresh at every pass.
  registry->SetDwordAt(HkeyLocalMachine(), kServiceParametersPath, kNetworkRoundWaitValue, 99);
  // 99 is not accepted and the default takes its place, while the other value keeps its 5000: each
  // of the two is judged by itself.
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(readers->roundCalls[1].settings.roundWaitMs, kDefaultRoundWaitMs);
  EXPECT_EQ(readers->roundCalls[1].settings.answerWaitMs, 5000u);
}

// A value counts only if it is a DWORD of four bytes, within its range, in a key that users may
// not write. Anything else gives the default; a value out of range is not moved to the nearest
// bound. A bad value does not spoil the other one, as the last case shows.
TEST(ReadNetworkRoundSettings, StrictlyFromTheAdministratorsKeyAndInRange) {
  struct Value {
    const char16_t* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  // Lays out the number with its lowest byte first, as the registry holds a DWORD: 400 is 0x190
  // and becomes 90 01 00 00.
  const auto dword = [](const char16_t* name, uint32_t v) {
    return Value{
        name, kRegDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
  };
  const char16_t* const round = kNetworkRoundWaitValue;
  const char16_t* const answer = kNetworkAnswerWaitValue;
  struct Case {
    const char* what;
    bool key;
    std::vector<Value> values;
    bool usersMayWrite;
    uint32_t roundWait, answerWait;
  };
  const uint32_t dr = kDefaultRoundWaitMs, da = kDefaultAnswerWaitMs;
  // The badly shaped values hold numbers that would be acceptable: the two bytes DC 05 are 1500,
  // and so are the first bytes of the eight. They must be refused for their type or size, not for
  // their range.
  const Case cases[] = {
      {"no key", false, {}, false, dr, da},
      {"nothing set", true, {}, false, dr, da},
      {"both set", true, {dword(round, 400), dword(answer, 1500)}, false, 400, 1500},
      {"the lowest", true, {dword(round, kMinRoundWaitMs), dword(answer, kMinAnswerWaitMs)}, false,
       kMinRoundWaitMs, kMinAnswerWaitMs},
      {"the highest", true, {dword(round, kMaxRoundWaitMs), dword(answer, kMaxAnswerWaitMs)}, false,
       kMaxRoundWaitMs, kMaxAnswerWaitMs},
      {"under the range",
       true,
       {dword(round, kMinRoundWaitMs - 1), dword(answer, kMinAnswerWaitMs - 1)},
       false,
       dr,
       da},
      {"over the range",
       true,
       {dword(round, kMaxRoundWaitMs + 1), dword(answer, kMaxAnswerWaitMs + 1)},
       false,
       dr,
       da},
      {"zero", true, {dword(round, 0), dword(answer, 0)}, false, dr, da},
      {"a key users may write counts for nothing",
       true,
       {dword(round, 400), dword(answer, 1500)},
       true,
       dr,
       da},
      {"as text", true, {{round, kRegSz, {'4', 0, '0', 0}}}, false, dr, da},
      {"two bytes", true, {{answer, kRegDword, {0xDC, 0x05}}}, false, dr, da},
      {"eight bytes", true, {{answer, kRegBinary, {0xDC, 5, 0, 0, 0, 0, 0, 0}}}, false, dr, da},
      {"one good, one bad", true, {dword(round, 200), dword(answer, 20000)}, false, 200, da},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry;
    if (c.key) registry.CreateKeyPath(HkeyLocalMachine(), kServiceParametersPath);
    for (const Value& v : c.values)
      registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, v.name, v.type,
                          v.bytes.data(), v.bytes.size());
    if (c.usersMayWrite) {
      KeyAccess access = FakeRegistry::DefaultKeyAccess();
      // S-1-5-32-545 is the built-in Users group. The entry gives it the right to set values,
      // which is enough to make the whole key count for nothing.
      access.entries.push_back({true, false, kKeyRead | kKeySetValue, u"S-1-5-32-545"});
      registry.SetKeyAccessAt(HkeyLocalMachine(), kServiceParametersPath, access);
    }
    const NetworkRoundSettings s = ReadNetworkRoundSettings(registry);
    EXPECT_EQ(s.size, sizeof(NetworkRoundSettings));
    EXPECT_EQ(s.roundWaitMs, c.roundWait);
    EXPECT_EQ(s.answerWaitMs, c.answerWait);
    EXPECT_EQ(registry.OpenHandleCount(), 0u);
  }
}

// --- The printers' details ------------------------------------------------

PrinterDetails SomeDetails(const std::string& serial, uint64_t readTime = 1'800'000'000'000) {
  // Just the serial number and the read time vary, so two calls with the same arguments encode to
  // the same bytes and a stored blob can be compared with a freshly made one.
  PrinterDetails d;
  d.model = "Lindwell 7260N";
  d.serialNumber = serial;
  d.supplies.push_back({"Black Cartridge CF410A", 3, 3, 19, "black", 80, 100, 80});
  d.readTime = readTime;
  d.snmpVersion = DetailsSnmpVersion::kV2c;
  return d;
}
std::vector<uint8_t> Blob(const PrinterDetails& d) {
  std::vector<uint8_t> blob;
  EncodeDetails(d, blob);
  return blob;
}

// The pass as the service runs it: under a product key, with modules that
// give details.
class StatusPassDetailsTest : public StatusPassTest {
 protected:
  void SetUp() override {
    StatusPassTest::SetUp();
    Prepare();
  }
  // Has to run after each Fresh, since it works on the new world. The capture turns the binary
  // security descriptor set on a key into text, so tests can compare it with kDetailsKeySecurity.
  void Prepare() {
    registry->CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    // Captured by value as a pointer into the current world, so the capture must not outlive that
    // world. It sits in the same world's registry and goes with it.
    FakeSecurity* security = &world->world.fake.security;
    registry->SetDescriptorCapture([security](const void* d) {
      std::u16string text;
      (void)security->DescriptorToString(
          static_cast<SecurityDescriptorHandle>(const_cast<void*>(d)),
          kOwnerSecurityInformation | kDaclSecurityInformation, &text);
      return text;
    });
    SetReaders({&NetRead, &UsbRead, &UsbLink, &NetDetails, &UsbDetails});
  }
  // Fresh alone would bring back the three basic functions and a world without the product key, so
  // the table tests of this fixture start their cases here.
  void FreshWithDetails() {
    Fresh();
    Prepare();
  }
  std::optional<std::vector<uint8_t>> StoredDetails(const char16_t* printer) {
    auto v = registry->GetValueAt(HkeyLocalMachine(), kDetailsPath, printer);
    if (!v) return std::nullopt;
    EXPECT_EQ(v->type, kRegBinary);
    return v->data;
  }
  // Counts the calls that set a value in the details key since the log was last emptied. Tests use
  // it to tell "written again with the same content" from "not written".
  size_t DetailsWrites() {
    return registry->CallCount("SetValue", u"HKLM\\" + std::u16string(kDetailsPath));
  }
};

TEST_F(StatusPassDetailsTest, EachPrinterThatWasReadGetsItsModulesDetails) {
  // Two printers share one address; a connection's name cannot be a key's.
  AddNet(u"Front");
  AddNet(u"Front again");
  // A connection's name contains backslashes, which separate keys in a path. The details are
  // stored as values named after the printer, where such a name is allowed.
  ASSERT_TRUE(spooler->AddConnection({u"\\\\server\\queue", u"IP_10.0.0.8", kSupported, 0, 0}));
  AddUsb(u"Desk", 0, 0, u"USB002");
  readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-7")), {}};
  readers->netDetails["10.0.0.8"] = {Blob(SomeDetails("SN-8")), {}};
  readers->usbDetails[u"Desk"] = {Blob(SomeDetails("SN-USB")), {}};
  EXPECT_TRUE(statusPass->Run());

  EXPECT_EQ(StoredDetails(u"Front"), Blob(SomeDetails("SN-7")));
  EXPECT_EQ(StoredDetails(u"Front again"), Blob(SomeDetails("SN-7")));
  EXPECT_EQ(StoredDetails(u"\\\\server\\queue"), Blob(SomeDetails("SN-8")));
  EXPECT_EQ(StoredDetails(u"Desk"), Blob(SomeDetails("SN-USB")));
  // Asked after each printer's read, of its address or printer and port,
  // into a buffer at the bound.
  ASSERT_EQ(readers->detailsCalls.size(), 4u);
  std::multiset<std::string> addresses;
  for (const DetailsCall& call : readers->detailsCalls) {
    EXPECT_EQ(call.capacity, kMaxDetailsSize);
    if (call.printer.empty())
      addresses.insert(call.address);
    else
      EXPECT_TRUE(call.printer == u"Desk" && call.port == u"USB002");
  }
  EXPECT_EQ(addresses, (std::multiset<std::string>{"10.0.0.7", "10.0.0.7", "10.0.0.8"}));
  // One opening of the key serves the pass.
  size_t opens = 0;
  for (const auto& call : registry->Calls())
    if ((call.operation.rfind("OpenKey", 0) == 0 || call.operation.rfind("CreateKey", 0) == 0) &&
        call.subject == u"HKLM\\" + std::u16string(kDetailsPath))
      ++opens;
  EXPECT_EQ(opens, 1u);
}

TEST_F(StatusPassDetailsTest, NothingButAReadBlobThatFitsAndReadsIsStored) {
  // Two ways to damage a valid blob: a wrong first byte, and a loss of the last three bytes. Both
  // fit the buffer and are returned as a success, so the pass has to check the content itself.
  std::vector<uint8_t> notDetails = Blob(SomeDetails("SN"));
  notDetails[0] = 'X';
  std::vector<uint8_t> cut = Blob(SomeDetails("SN"));
  cut.resize(cut.size() - 3);
  // Its serial number differs from that of the blob on offer, so an unwanted overwrite would show.
  const std::vector<uint8_t> before = Blob(SomeDetails("SN-before"));
  struct Case {
    const char* what;
    // Runs after the world is rebuilt and the ordinary setup is done, and then changes one thing.
    // It reaches the readers through the fixture's pointer, so it acts on the current world.
    std::function<void()> arrange;
    size_t calls;  // of the details function
    bool keyMade;  // "Details" exists after the pass
  };
  const Case cases[] = {
      {"a simulated record is no read", [this] { PutSimulated(u"Front", Record(0x02)); }, 0, true},
      {"a failed read", [this] { readers->net["10.0.0.7"].ok = false; }, 0, true},
      {"the module has no details for the address",
       [this] { readers->netDetails.erase("10.0.0.7"); }, 1, true},
      {"a blob past the bound",
       [this] {
         readers->netDetails["10.0.0.7"] = {{}, static_cast<uint32_t>(kMaxDetailsSize + 1)};
       },
       1, true},
      {"not a details blob",
       [&] {
         readers->netDetails["10.0.0.7"] = {notDetails, {}};
       },
       1, true},
      {"a blob cut short",
       [&] {
         readers->netDetails["10.0.0.7"] = {cut, {}};
       },
       1, true},
      {"a module without details: no key is made",
       [this] {
         SetReaders({&NetRead, &UsbRead, &UsbLink});
       },
       0, false},
  };
  for (const Case& c : cases) {
    // Run once with nothing stored and once with older details in place: a pass without usable
    // details must neither create a value nor touch the one that is there.
    for (bool storedBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (storedBefore ? ", details stored before" : ""));
      FreshWithDetails();
      AddNet(u"Front");
      readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN")), {}};
      if (storedBefore)
        registry->SetValueAt(HkeyLocalMachine(), kDetailsPath, u"Front", kRegBinary, before.data(),
                             before.size());
      c.arrange();
      EXPECT_TRUE(statusPass->Run());
      EXPECT_EQ(readers->detailsCalls.size(), c.calls);
      EXPECT_EQ(StoredDetails(u"Front"),
                storedBefore ? std::optional<std::vector<uint8_t>>(before) : std::nullopt)
          << "stored details are left as they were";
      // Planting the earlier value creates the key too, so in that round it exists even when the
      // module gives no details.
      EXPECT_EQ(registry->KeyExists(HkeyLocalMachine(), kDetailsPath), c.keyMade || storedBefore);
    }
  }
}

TEST_F(StatusPassDetailsTest, APassInWhichNothingChangedWritesNoDetails) {
  AddNet(u"Front");
  AddUsb(u"Desk");
  readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-7", 1000)), {}};
  readers->usbDetails[u"Desk"] = {Blob(SomeDetails("SN-USB", 1000)), {}};
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(DetailsWrites(), 2u);

  // Read again later: only the read time differs.
  registry->ClearCalls();
  readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-7", 7000)), {}};
  readers->usbDetails[u"Desk"] = {Blob(SomeDetails("SN-USB", 7000)), {}};
  EXPECT_TRUE(statusPass->Run());
  // Two printers in two passes: the module is asked every time, and the comparison that saves the
  // write comes after the answer.
  EXPECT_EQ(readers->detailsCalls.size(), 4u);
  EXPECT_EQ(DetailsWrites(), 0u) << registry->Dump();
  EXPECT_EQ(StoredDetails(u"Front"), Blob(SomeDetails("SN-7", 1000)))
      << "the read time is that of the read that brought something new";

  // Something the printer said changed: that printer's value alone is written.
  registry->ClearCalls();
  // A changed serial number makes the whole blob new, so its read time of 9000 is stored as well,
  // while the other printer's value keeps 1000.
  readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-9", 9000)), {}};
  EXPECT_TRUE(statusPass->Run());
  EXPECT_EQ(DetailsWrites(), 1u);
  EXPECT_EQ(StoredDetails(u"Front"), Blob(SomeDetails("SN-9", 9000)));
  EXPECT_EQ(StoredDetails(u"Desk"), Blob(SomeDetails("SN-USB", 1000)));
}

TEST_F(StatusPassDetailsTest, DetailsGoWithTheirPrinter) {
  AddNet(u"Front");
  ASSERT_TRUE(spooler->AddConnection({u"\\\\server\\queue", u"IP_10.0.0.8", kSupported, 0, 0}));
  AddUsb(u"Desk");
  readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-7")), {}};
  readers->netDetails["10.0.0.8"] = {Blob(SomeDetails("SN-8")), {}};
  readers->usbDetails[u"Desk"] = {Blob(SomeDetails("SN-USB")), {}};
  EXPECT_TRUE(statusPass->Run());
  ASSERT_TRUE(StoredDetails(u"\\\\server\\queue"));

  ASSERT_TRUE(spooler->RemovePrinter(u"\\\\server\\queue"));
  ASSERT_TRUE(spooler->RenamePrinter(u"Front", u"Hall"));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(StoredDetails(u"\\\\server\\queue"));
  EXPECT_FALSE(StoredDetails(u"Front"));
  EXPECT_EQ(StoredDetails(u"Hall"), Blob(SomeDetails("SN-7")));

  // A module that no longer gives details still lets them go; a spooler
  // that lists no printer for a moment removes nothing.
  SetReaders({&NetRead, &UsbRead, &UsbLink});
  ASSERT_TRUE(spooler->RemovePrinter(u"Hall"));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(StoredDetails(u"Hall"));
  // Desk is the last printer, so this pass finds an empty list, and its details stay although the
  // printer is gone.
  ASSERT_TRUE(spooler->RemovePrinter(u"Desk"));
  EXPECT_TRUE(statusPass->Run());
  EXPECT_TRUE(StoredDetails(u"Desk"));
}

TEST_F(StatusPassDetailsTest, TheDetailsKeyIsTheServicesOwnAndProtected) {
  const std::u16string target = std::u16string(kProductKeyPath) + u"\\Elsewhere";
  // Details under the name of a printer that does not exist, to show what was in the key before
  // the pass took it over.
  const std::vector<uint8_t> planted = Blob(SomeDetails("planted"));
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no key yet", [] {}},
      {"a key a user made",
       [&] {
         registry->SetValueAt(HkeyLocalMachine(), kDetailsPath, u"Other", kRegBinary,
                              planted.data(), planted.size());
         KeyAccess user = FakeRegistry::DefaultKeyAccess();
         user.owner = u"S-1-5-32-545";
         registry->SetKeyAccessAt(HkeyLocalMachine(), kDetailsPath, user);
       }},
      {"a link to another key",
       [&] {
         registry->SetValueAt(HkeyLocalMachine(), target, u"Other", kRegBinary, planted.data(),
                              planted.size());
         // The target is given in the kernel's form of the path, where \REGISTRY\MACHINE stands
         // for HKEY_LOCAL_MACHINE.
         registry->CreateLinkAt(HkeyLocalMachine(), kDetailsPath,
                                u"\\REGISTRY\\MACHINE\\" + target);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshWithDetails();
    AddNet(u"Front");
    readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-7")), {}};
    c.arrange();
    EXPECT_TRUE(statusPass->Run());
    EXPECT_FALSE(registry->IsLinkAt(HkeyLocalMachine(), kDetailsPath));
    EXPECT_EQ(registry->ValueNamesAt(HkeyLocalMachine(), kDetailsPath),
              std::vector<std::u16string>{u"Front"})
        << registry->Dump();
    auto security = registry->SecurityAt(HkeyLocalMachine(), kDetailsPath);
    ASSERT_TRUE(security) << registry->Dump();
    // The full descriptor text, owner and access list, has to be the service's own, also when the
    // key existed before with another owner.
    EXPECT_EQ(security->captured, kDetailsKeySecurity);
    // A protected access list takes in no entries inherited from the parent key.
    EXPECT_TRUE(security->information & kProtectedDaclSecurityInformation);
    if (registry->KeyExists(HkeyLocalMachine(), target)) {
      EXPECT_EQ(registry->ValueNamesAt(HkeyLocalMachine(), target),
                std::vector<std::u16string>{u"Other"})
          << "a link's target is left as it was";
    }
  }
}

// Covers both steps that can go wrong: building the descriptor and setting it on the key. In
// either case no unprotected key may be left behind, and the details are given up for this pass
// only.
TEST_F(StatusPassDetailsTest, AKeyThatCannotBeProtectedIsNotUsed) {
  for (const char* failing : {"SetKeySecurity", "DescriptorFromString"}) {
    SCOPED_TRACE(failing);
    FreshWithDetails();
    AddNet(u"Front");
    readers->netDetails["10.0.0.7"] = {Blob(SomeDetails("SN-7")), {}};
    if (std::string(failing) == "SetKeySecurity")
      registry->Failures().Fail(failing, u"", kErrorAccessDenied, 1);
    else
      world->world.fake.security.Failures().Fail(failing, u"", kErrorNotEnoughMemory, 1);
    EXPECT_TRUE(statusPass->Run());
    EXPECT_FALSE(registry->KeyExists(HkeyLocalMachine(), kDetailsPath)) << registry->Dump();
    EXPECT_TRUE(readers->detailsCalls.empty()) << "no key: the module is not asked";
    EXPECT_EQ(StoredCode(u"Front"), 0x02) << "the record is stored all the same";
    // The next pass makes the key anew, protected.
    EXPECT_TRUE(statusPass->Run());
    EXPECT_EQ(StoredDetails(u"Front"), Blob(SomeDetails("SN-7")));
    auto security = registry->SecurityAt(HkeyLocalMachine(), kDetailsPath);
    ASSERT_TRUE(security);
    EXPECT_EQ(security->captured, kDetailsKeySecurity);
  }
}

// --- The supplies' history --------------------------------------------------

constexpr uint64_t kHour = 3600 * 1000;
// Times are in milliseconds, as kHour shows. This start is the same as the default read time of
// SomeDetails.
constexpr uint64_t kStart = 1'800'000'000'000;
constexpr uint64_t kDay = 24 * kHour;

// Sets level and percent alike, which fits because the supply's capacity is 100. The serial number
// stays SN-7, so all the readings belong to one device.
PrinterDetails Levels(uint64_t readTime, int32_t level, std::optional<uint64_t> pages = 5000) {
  PrinterDetails d = SomeDetails("SN-7", readTime);
  d.supplies[0].level = level;
  d.supplies[0].percent = static_cast<uint8_t>(level);
  d.pageCount = pages;
  return d;
}

class StatusPassHistoryTest : public StatusPassDetailsTest {
 protected:
  // Gives nullopt both for a missing value and for one that does not decode. Tests that need to
  // know there is no value ask the registry directly.
  std::optional<PrinterHistory> StoredHistory(const char16_t* printer) {
    auto v = registry->GetValueAt(HkeyLocalMachine(), kHistoryPath, printer);
    if (!v) return std::nullopt;
    EXPECT_EQ(v->type, kRegBinary);
    PrinterHistory h;
    if (DecodeSupplyHistory(v->data, h) != HistoryError::kNone) return std::nullopt;
    return h;
  }
  size_t HistoryWrites() {
    return registry->CallCount("SetValue", u"HKLM\\" + std::u16string(kHistoryPath));
  }
  // One pass with the network printer's details at that time and level.
  size_t PassWrites(uint64_t time, int32_t level, std::optional<uint64_t> pages = 5000) {
    // Scripts the reading, empties the log and runs one pass, so the result is the number of
    // history writes of that pass alone. Attempts that fail are counted too, which the test of the
    // failed write relies on.
    readers->netDetails["10.0.0.7"] = {Blob(Levels(time, level, pages)), {}};
    registry->ClearCalls();
    EXPECT_TRUE(statusPass->Run());
    return HistoryWrites();
  }
};

TEST_F(StatusPassHistoryTest, WrittenOncePerSampleAndNeverOnAQuietPass) {
  AddNet(u"Front");
  struct Step {
    uint64_t time;
    int32_t level;
    std::optional<uint64_t> pages;
    size_t writes;
    size_t samples;  // stored after the pass
  };
  // A level change is sampled at once. A page count that moves alone waits for a full day since
  // the last sample: that one is at 3 hours, so a day less one millisecond later writes nothing
  // and the full day does. After another quiet day there is a write without a new sample, so
  // writes rises while samples stays at 3.
  const Step steps[] = {
      {kStart, 80, 5000, 1, 1},                             // the first reading
      {kStart + kHour, 80, 5000, 0, 1},                     // nothing moved
      {kStart + 2 * kHour, 80, 5000, 0, 1},                 // nothing moved, later
      {kStart + 3 * kHour, 78, 5100, 1, 2},                 // the level fell
      {kStart + 4 * kHour, 78, 5150, 0, 2},                 // pages alone within the day
      {kStart + 3 * kHour + kDay - 1, 78, 5150, 0, 2},      // pages alone, not yet a day
      {kStart + 3 * kHour + kDay, 78, 5150, 1, 3},          // pages alone, a day on
      {kStart + 3 * kHour + 2 * kDay - 1, 78, 5150, 0, 3},  // quiet for less than a day
      {kStart + 3 * kHour + 2 * kDay, 78, 5150, 1, 3},      // a day: the time last seen kept
      {kStart + 3 * kHour + 2 * kDay + kHour, 78, 5150, 0, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.time - kStart);
    EXPECT_EQ(PassWrites(step.time, step.level, step.pages), step.writes) << registry->Dump();
    const std::optional<PrinterHistory> h = StoredHistory(u"Front");
    ASSERT_TRUE(h);
    ASSERT_EQ(h->supplies.size(), 1u);
    EXPECT_EQ(h->supplies[0].samples.size(), step.samples);
    EXPECT_EQ(h->serialNumber, "SN-7");
  }
  // The key is made and protected as the details' key is.
  auto security = registry->SecurityAt(HkeyLocalMachine(), kHistoryPath);
  ASSERT_TRUE(security);
  EXPECT_EQ(security->captured, kDetailsKeySecurity);
  EXPECT_TRUE(security->information & kProtectedDaclSecurityInformation);
}

TEST_F(StatusPassHistoryTest, OnlyANetworkPrintersRealReadFeedsIt) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a simulated record", [this] { PutSimulated(u"Front", Record(0x02)); }},
      {"a failed read", [this] { readers->net["10.0.0.7"].ok = false; }},
      {"a read without levels",
       [this] {
         PrinterDetails d = Levels(kStart, 80);
         d.supplies.clear();
         readers->netDetails["10.0.0.7"] = {Blob(d), {}};
       }},
      {"a USB printer's levels",
       [this] {
         // A USB printer takes the name and has valid levels, so the kind of connection is all
         // that keeps the history away.
         spooler->RemovePrinter(u"Front");
         AddUsb(u"Front");
         readers->usbDetails[u"Front"] = {Blob(Levels(kStart, 80)), {}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshWithDetails();
    AddNet(u"Front");
    readers->netDetails["10.0.0.7"] = {Blob(Levels(kStart, 80)), {}};
    c.arrange();
    EXPECT_TRUE(statusPass->Run());
    EXPECT_EQ(HistoryWrites(), 0u);
    EXPECT_FALSE(registry->GetValueAt(HkeyLocalMachine(), kHistoryPath, u"Front"));
  }
}

TEST_F(StatusPassHistoryTest, AQuietFortnightIsNoGap) {
  AddNet(u"Front");
  EXPECT_EQ(PassWrites(kStart, 80), 1u);
  EXPECT_EQ(PassWrites(kStart + kHour, 79), 1u);
  // Read every few hours for three weeks without a change.
  for (uint64_t t = kStart + kHour; t < kStart + 21 * kDay; t += 6 * kHour) (void)PassWrites(t, 79);
  EXPECT_EQ(PassWrites(kStart + 21 * kDay, 78), 1u);
  const std::optional<PrinterHistory> h = StoredHistory(u"Front");
  ASSERT_TRUE(h);
  ASSERT_EQ(h->supplies.size(), 1u);
  // The levels 80, 79 and 78. A history cut for a gap would have lost the first of them.
  EXPECT_EQ(h->supplies[0].samples.size(), 3u) << "the history was cut as if for a gap";
  EXPECT_EQ(h->supplies[0].samples[0].time, kStart);
}

TEST_F(StatusPassHistoryTest, TheStoredPrintersCarryTheirForecasts) {
  AddNet(u"Front");
  PrinterDetails d = Levels(kStart, 80);
  d.location = "Room 2";
  for (int day = 0; day <= 10; ++day) {
    d.readTime = kStart + static_cast<uint64_t>(day) * kDay;
    // Falls by 2 a day from 80 on day 0 to 60 on day 10. The forecast should then be 60 / 2 = 30
    // days, with three days of tolerance for the way it is worked out.
    d.supplies[0].level = 80 - 2 * day;
    readers->netDetails["10.0.0.7"] = {Blob(d), {}};
    EXPECT_TRUE(statusPass->Run());
  }
  ASSERT_EQ(statusPass->LastStored().size(), 1u);
  const StoredPrinter& stored = statusPass->LastStored()[0];
  EXPECT_EQ(stored.location, u"Room 2");
  ASSERT_EQ(stored.outlooks.size(), 1u);
  EXPECT_EQ(stored.outlooks[0].description, u"Black Cartridge CF410A");
  EXPECT_EQ(stored.outlooks[0].basisStart, kStart);
  ASSERT_TRUE(stored.outlooks[0].forecast.Known());
  EXPECT_NEAR(stored.outlooks[0].forecast.daysLeft, 30.0, 3.0);  // 60 % at 2 points a day
  // A simulated record carries none.
  PutSimulated(u"Front", Record(0x02));
  EXPECT_TRUE(statusPass->Run());
  ASSERT_EQ(statusPass->LastStored().size(), 1u);
  EXPECT_TRUE(statusPass->LastStored()[0].outlooks.empty());
}

TEST_F(StatusPassHistoryTest, GoesWithItsPrinter) {
  AddNet(u"Front");
  AddNet(u"Hall");
  // Both printers are on the same port, so one blob feeds two histories, each stored under its
  // printer's name. Hall also keeps the list from being empty when Front is removed.
  readers->netDetails["10.0.0.7"] = {Blob(Levels(kStart, 80)), {}};
  EXPECT_TRUE(statusPass->Run());
  ASSERT_TRUE(StoredHistory(u"Front"));
  ASSERT_TRUE(StoredHistory(u"Hall"));
  spooler->RemovePrinter(u"Front");
  EXPECT_TRUE(statusPass->Run());
  EXPECT_FALSE(registry->GetValueAt(HkeyLocalMachine(), kHistoryPath, u"Front"));
  EXPECT_TRUE(StoredHistory(u"Hall"));
}

TEST_F(StatusPassHistoryTest, ANewPassContinuesTheStoredHistory) {
  AddNet(u"Front");
  EXPECT_EQ(PassWrites(kStart, 80), 1u);
  EXPECT_EQ(PassWrites(kStart + kHour, 75), 1u);
  // The service started again: a pass object of its own over the same
  // registry.
  StatusPass restarted(*registry, *spooler, *console, world->functions, world->community,
                       &world->world.fake.security);
  readers->netDetails["10.0.0.7"] = {Blob(Levels(kStart + 2 * kHour, 75)), {}};
  registry->ClearCalls();
  EXPECT_TRUE(restarted.Run());
  // The new object has nothing in memory. Had it not read the stored history, it would take 75 for
  // a first reading and write it.
  EXPECT_EQ(HistoryWrites(), 0u) << "nothing moved since the last sample";
  readers->netDetails["10.0.0.7"] = {Blob(Levels(kStart + 3 * kHour, 70)), {}};
  EXPECT_TRUE(restarted.Run());
  const std::optional<PrinterHistory> h = StoredHistory(u"Front");
  ASSERT_TRUE(h);
  ASSERT_EQ(h->supplies.size(), 1u);
  ASSERT_EQ(h->supplies[0].samples.size(), 3u);
  EXPECT_EQ(h->supplies[0].samples[0].time, kStart);
  EXPECT_EQ(h->supplies[0].samples[2].level, 70);
}

// A pass reads a printer's stored history once a run, not every pass: once
// read, a value that could no longer be read changes nothing while the pass
// keeps what it wrote; after a write that failed it is read again (here:
// found unreadable, so started afresh).
TEST_F(StatusPassHistoryTest, ReadOnceARunAndAgainAfterAFailedWrite) {
  AddNet(u"Front");
  const std::u16string front = u"HKLM\\" + std::u16string(kHistoryPath) + u"\\Front";
  // The number of samples stored, or 0 without a readable history. It looks straight into the fake
  // registry, so the injected QueryValue failure does not affect it.
  const auto samples = [&]() -> size_t {
    const std::optional<PrinterHistory> h = StoredHistory(u"Front");
    return h && !h->supplies.empty() ? h->supplies[0].samples.size() : 0;
  };
  EXPECT_EQ(PassWrites(kStart, 80), 1u);
  // From here on every read of the stored value fails.
  registry->Failures().Fail("QueryValue", front, kErrorAccessDenied, FailureInjector::kAlways);
  EXPECT_EQ(PassWrites(kStart + kHour, 78), 1u);
  EXPECT_EQ(PassWrites(kStart + 2 * kHour, 78), 0u);
  EXPECT_EQ(PassWrites(kStart + 3 * kHour, 76), 1u);
  EXPECT_EQ(samples(), 3u) << "the pass went on from what it keeps, not read back";
  // Fails one write. That attempt is still in the call log, so the next line expects 1 although
  // the stored value stays at three samples.
  registry->Failures().Fail("SetValue", front, kErrorAccessDenied);
  EXPECT_EQ(PassWrites(kStart + 4 * kHour, 74), 1u);  // the write that fails
  EXPECT_EQ(samples(), 3u);
  // The level is the same as before, yet there is a write: after the failure the pass no longer
  // goes by what it kept, tries to read, cannot, and begins a new history with this one sample.
  EXPECT_EQ(PassWrites(kStart + 5 * kHour, 74), 1u);
  EXPECT_EQ(samples(), 1u) << "read again after the failed write: unreadable, started afresh";
}

TEST_F(StatusPassHistoryTest, AValueThatDoesNotReadIsReplaced) {
  std::vector<uint8_t> good;
  PrinterHistory earlier;
  (void)UpdateHistory(earlier, ReadingFromDetails(Levels(kStart, 90)));
  EncodeSupplyHistory(earlier, good);
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 2);
  const std::vector<uint8_t> notHistory = {'Q', 'V', 'D', 'T', 1, 0};
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  // The third case holds bytes that would decode, so the type alone must rule it out. The fourth
  // is one byte past the largest size allowed.
  const Case cases[] = {
      {"cut short", kRegBinary, cut},
      {"not a history", kRegBinary, notHistory},
      {"of another type", kRegSz, good},
      {"past the bound", kRegBinary, std::vector<uint8_t>(kMaxSupplyHistorySize + 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshWithDetails();
    AddNet(u"Front");
    registry->CreateKeyPath(HkeyLocalMachine(), kHistoryPath);
    registry->SetValueAt(HkeyLocalMachine(), kHistoryPath, u"Front", c.type, c.bytes.data(),
                         c.bytes.size());
    EXPECT_EQ(PassWrites(kStart + kHour, 80), 1u);
    const std::optional<PrinterHistory> h = StoredHistory(u"Front");
    ASSERT_TRUE(h) << "replaced by a history that reads";
    ASSERT_EQ(h->supplies.size(), 1u);
    ASSERT_EQ(h->supplies[0].samples.size(), 1u) << "started afresh";
    // The planted history has its sample at kStart, an hour earlier, so this time proves that
    // nothing of it was carried over.
    EXPECT_EQ(h->supplies[0].samples[0].time, kStart + kHour);
  }
}

}  // namespace
}  // namespace qv
