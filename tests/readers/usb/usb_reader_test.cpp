/*
 * Runs UsbReader against the fake devices and clock, from a port name to the status record, the
 * link name and the details. A read goes through the device list, an open, the port status and the
 * device ID within one time budget. Between reads the reader remembers silent devices with their
 * intervals, and the details of recently read ports. The caller's record is input as well as
 * output, because the answer for a busy device builds on the record passed in. Tests therefore
 * start from filler, a real earlier record or a foreign one, depending on what they check.
 */
#include "readers/usb/usb_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"
#include "readers/usb/port_status.h"
#include "readers/usb/usb_port_name.h"
#include "tests/readers/usb/fake_usb_devices.h"

namespace qv::readers::usb {
namespace {

using Record = std::array<uint8_t, kStatusRecordSize>;

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// strnlen keeps the scan inside the field should no terminator be there.
std::string ModelOf(const Record& record) {
  const char* model = reinterpret_cast<const char*>(record.data() + kReaderModelOffset);
  return std::string(model, strnlen(model, kReaderModelSize));
}

// The double, a reader over it, and a few devices on their ports.
class UsbReaderFixture : public ::testing::Test {
 protected:
  // The order matters: members are built from the top down, and the clock refers to the parking,
  // the devices to the clock, and the reader to both devices and clock.
  FakeParking parking;
  FakeClock clock{parking};
  FakeUsbPrinterDevices devices{clock};
  UsbReader reader{devices, clock, {.firstIntervalMs = 2000, .longestIntervalMs = 8000}};

  // The base name is fixed to USB, so port number 1 is read as "USB001". The device starts with
  // the default status 0x18, ready, and answers a question after 1 ms.
  FakeUsbDevice& AddPrinter(std::u16string path, uint32_t portNumber, std::string_view id) {
    FakeUsbDevice& device = devices.Add(std::move(path), u"USB", portNumber);
    device.deviceId = DeviceIdBytes(id);
    return device;
  }

  // Reads the port into a record that starts as filler; the filler shows
  // whether the reader wrote anything.
  bool Read(std::u16string_view port, Record& record, uint64_t* elapsedMs = nullptr) {
    // Time comes from the fake clock, so elapsedMs is the sum of the delays the devices were given
    // and of the waits that ran out with their cancel grace.
    const uint64_t start = clock.GetTickCount64();
    const bool ok = reader.ReadStatus(port, record.data());
    if (elapsedMs != nullptr) *elapsedMs = clock.GetTickCount64() - start;
    EXPECT_EQ(devices.OpenSessions(), 0) << "every session is closed after a read";
    return ok;
  }

  // A zeroed record would hide bytes that the reader sets to zero; with 0xA5 throughout, both a
  // write and its absence can be seen.
  static Record Filler() {
    Record record;
    record.fill(0xA5);
    return record;
  }
};

// --- Link names ---------------------------------------------------------------------------------

TEST_F(UsbReaderFixture, LinkNameIsThePathOfTheDeviceThatMakesThePort) {
  // The number is padded to three digits, so 10 makes USB010 and USB10 names no port. The device
  // with number 8 has no port values and the one with 9 an empty base name; the rows for USB008
  // and 009 show that neither makes a port.
  devices.Add(u"\\\\?\\usb#vid_1#a", u"USB", 1);
  devices.Add(u"\\\\?\\usb#vid_2#b", u"USB", 2);
  devices.Add(u"\\\\?\\usb#vid_3#unplugged", u"USB", 3).plugged = false;
  devices.Add(u"\\\\?\\usb#vid_4#dot4", u"DOT4", 1);
  devices.Add(u"\\\\?\\usb#vid_5#ten", u"USB", 10);
  devices.Add(u"\\\\?\\usb#vid_6#hundred", u"USB", 100);
  devices.Add(u"\\\\?\\usb#vid_7#thousand", u"USB", 1000);
  devices.Add(u"\\\\?\\usb#vid_8#novalues", u"USB", 8).hasPort = false;
  devices.Add(u"\\\\?\\usb#vid_9#nobase", u"", 9);
  devices.Add(u"\\\\?\\usb#vid_10#second", u"USB", 2);  // the same port again: the first counts

  const struct {
    const char16_t* port;
    const char16_t* link;  // null: no link name
  } cases[] = {
      {u"USB001", u"\\\\?\\usb#vid_1#a"},
      {u"usb001", u"\\\\?\\usb#vid_1#a"},
      {u"Usb002", u"\\\\?\\usb#vid_2#b"},
      {u"USB003", nullptr},  // unplugged
      {u"DOT4001", u"\\\\?\\usb#vid_4#dot4"},
      {u"dot4001", u"\\\\?\\usb#vid_4#dot4"},
      {u"USB010", u"\\\\?\\usb#vid_5#ten"},
      {u"USB100", u"\\\\?\\usb#vid_6#hundred"},
      {u"USB1000", u"\\\\?\\usb#vid_7#thousand"},
      {u"USB10", nullptr},
      {u"USB1", nullptr},
      {u"USB0001", nullptr},
      {u"USB008", nullptr},  // no port values
      {u"009", nullptr},     // no base name
      {u"USB004", nullptr},
      {u"", nullptr},
      {u"USB001 ", nullptr},
  };
  for (const auto& c : cases) {
    std::array<char16_t, 260> buffer;
    buffer.fill(u'#');
    const bool found = reader.GetSymbolicName(c.port, buffer.data(), buffer.size());
    const std::string port = Narrow(c.port);
    // ASSERT, since after a wrong result the buffer may hold no terminator for the comparison
    // below to stop at.
    ASSERT_EQ(found, c.link != nullptr) << port;
    if (c.link != nullptr) {
      EXPECT_EQ(Narrow(buffer.data()), Narrow(c.link)) << port;
    } else {
      EXPECT_EQ(buffer[0], u'#') << port << ": the buffer is not written";
    }
  }
}

// The size counts char16_t units. The path has 30 of them, so a size of 30 is refused for want of
// the terminator and 31 is enough.
TEST_F(UsbReaderFixture, LinkNameMustFitWithItsTerminator) {
  const std::u16string path = u"\\\\?\\usb#vid_1234&pid_5678#0001";
  devices.Add(path, u"USB", 1);
  std::array<char16_t, 64> buffer;
  buffer.fill(u'#');
  EXPECT_FALSE(reader.GetSymbolicName(u"USB001", buffer.data(), path.size()));
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_FALSE(reader.GetSymbolicName(u"USB001", buffer.data(), 0));
  EXPECT_FALSE(reader.GetSymbolicName(u"USB001", nullptr, 260));
  ASSERT_TRUE(reader.GetSymbolicName(u"USB001", buffer.data(), path.size() + 1));
  EXPECT_EQ(buffer[path.size()], u'\0');
  EXPECT_EQ(Narrow(buffer.data()), Narrow(path));
}

TEST_F(UsbReaderFixture, NothingListedWhenTheSystemCannotListTheDevices) {
  AddPrinter(u"\\\\?\\usb#a", 1, "MDL:x;");
  // The device itself is plugged and would answer; the failed listing alone must fail both calls,
  // before the record is touched.
  devices.enumerateFails = true;
  std::array<char16_t, 260> buffer{};
  EXPECT_FALSE(reader.GetSymbolicName(u"USB001", buffer.data(), buffer.size()));
  Record record = Filler();
  EXPECT_FALSE(Read(u"USB001", record));
  EXPECT_EQ(record, Filler());
}

// --- The record ----------------------------------------------------------------------------------

TEST_F(UsbReaderFixture, RecordCarriesOurLayoutTheCodeTheStatusByteAndTheModel) {
  FakeUsbDevice& device =
      AddPrinter(u"\\\\?\\usb#a", 1, "MFG:Quenvar;MDL:Brightmoor 5120;CLS:PRINTER;");
  device.portStatus = 0x38;  // paper empty
  // Set before the read, because the record takes its time from this clock, in seconds.
  clock.SetUtcMilliseconds(1'800'000'000'000);
  Record record = Filler();
  ASSERT_TRUE(Read(u"USB001", record));

  EXPECT_TRUE(IsReaderRecord(record.data(), record.size()));
  EXPECT_EQ(record[kReaderSourceOffset], static_cast<uint8_t>(ReaderSource::Usb));
  EXPECT_EQ(GetLittleEndian32(record.data() + kReaderTimeOffset), GetUnixSeconds(clock));
  EXPECT_EQ(record[kReaderFlagsOffset], kReaderModelReported);
  EXPECT_EQ(record[kStatusCodeOffset], kCodeOutOfPaper);
  EXPECT_EQ(record[kReaderDeviceStatusOffset], 0);
  EXPECT_EQ(record[kReaderPrinterStatusOffset], 0x38);
  EXPECT_EQ(GetLittleEndian32(record.data() + kReaderPageCountOffset), kReaderUnknownCount);
  // The filler was 0xA5, so the zeros show that the reader clears the fields it has nothing for.
  for (size_t at : {kReaderErrorStateOffset, kReaderErrorStateLengthOffset,
                    kReaderSupplyCountOffset, kReaderTrayCountOffset, kReaderAlertSeverityOffset,
                    kReaderAlertCodeOffset, kReaderAlertGroupOffset, kReaderAlertShortCodeOffset})
    EXPECT_EQ(record[at], 0) << "byte " << at;
  EXPECT_EQ(ModelOf(record), "Brightmoor 5120");
  EXPECT_EQ(device.opens, 1);
  EXPECT_EQ(device.statusQuestions, 1);
  EXPECT_EQ(device.idQuestions, 1);
}

TEST_F(UsbReaderFixture, ModelIsCutToFitTheRecord) {
  AddPrinter(u"\\\\?\\usb#a", 1, "MDL:" + std::string(40, 'M') + ";");
  Record record = Filler();
  ASSERT_TRUE(Read(u"USB001", record));
  EXPECT_EQ(ModelOf(record), std::string(kReaderModelSize - 1, 'M'));
  EXPECT_EQ(record[kStatusRecordSize - 1], 0);
}

// A refused or unreadable ID costs the model, not the read; an ID that times out is another matter
// and fails the read. 0x7FFF claims 32767 bytes where 8 were sent. The oversized ID arrives cut at
// the buffer's end, so its length no longer matches, and its model is dropped although it stands
// at the front.
TEST_F(UsbReaderFixture, DeviceIdTroubleLeavesOnlyTheModelOut) {
  const struct {
    const char* what;
    std::vector<uint8_t> id;
    bool refused;
  } cases[] = {
      {"no model key", DeviceIdBytes("MFG:Quenvar;CLS:PRINTER;"), false},
      {"malformed", DeviceIdBytes("MDL:x;garbage;"), false},
      {"wrong length prefix", {0x7F, 0xFF, 'M', 'D', 'L', ':', 'x', ';'}, false},
      {"longer than the buffer",
       DeviceIdBytes("MDL:long;DES:" + std::string(kDeviceIdCapacity, 'x') + ";"), false},
      {"nothing sent", {}, false},
      {"refused", DeviceIdBytes("MDL:x;"), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A port and a path of its own for each case keep what the reader remembers of one from the
    // next.
    const uint32_t port = static_cast<uint32_t>(++n);
    FakeUsbDevice& device =
        devices.Add(u"\\\\?\\usb#" + std::u16string(1, char16_t(u'a' + n)), u"USB", port);
    device.deviceId = c.id;
    device.idFails = c.refused;
    // 0x10 is selected with the no-error bit clear; kCodeDown below then shows that the status
    // still got through.
    device.portStatus = 0x10;  // error
    Record record = Filler();
    ASSERT_TRUE(Read(UsbPortName(u"USB", port), record)) << c.what;
    EXPECT_EQ(record[kStatusCodeOffset], kCodeDown) << c.what;
    EXPECT_EQ(record[kReaderFlagsOffset] & kReaderModelReported, 0) << c.what;
    EXPECT_EQ(ModelOf(record), "") << c.what;
  }
}

// --- Details
// --------------------------------------------------------------------------------------

PrinterDetails DetailsOf(const UsbReader& reader, std::u16string_view port) {
  // The first call, with no buffer, returns the size; the second fills a blob of that size. A port
  // without details gives 0 and fails the check below.
  std::vector<uint8_t> blob(reader.CopyDetails(port, nullptr, 0));
  EXPECT_FALSE(blob.empty());
  EXPECT_EQ(reader.CopyDetails(port, blob.data(), static_cast<uint32_t>(blob.size())), blob.size());
  PrinterDetails details;
  EXPECT_EQ(DecodeDetails(blob, details), DetailsError::kNone);
  return details;
}

TEST_F(UsbReaderFixture, DetailsGiveTheDeviceIdsMakerModelAndSerialNumber) {
  AddPrinter(u"\\\\?\\usb#a", 1,
             "MFG:Quenvar;MDL:Brightmoor 5120 with a long model name;SN:QB-77;");
  AddPrinter(u"\\\\?\\usb#b", 2, "MDL:x;garbage;");
  clock.SetUtcMilliseconds(1'800'000'000'000);
  uint8_t unread[4];
  // Details are what a read left behind; asking for them does not start one.
  EXPECT_EQ(reader.CopyDetails(u"USB001", unread, sizeof unread), 0u) << "none before a read";
  Record record = Filler();
  ASSERT_TRUE(Read(u"USB001", record));
  const PrinterDetails d = DetailsOf(reader, u"USB001");
  EXPECT_EQ(d.usbManufacturer, "Quenvar");
  EXPECT_EQ(d.usbModel, "Brightmoor 5120 with a long model name") << "not cut as the record's";
  EXPECT_EQ(d.usbSerialNumber, "QB-77");
  EXPECT_EQ(d.readTime, clock.GetUtcMilliseconds()) << "when it was read";
  EXPECT_EQ(d.snmpVersion, DetailsSnmpVersion::kNone);
  EXPECT_TRUE(d.supplies.empty());

  // The size protocol: too small a buffer gets the size and nothing else.
  const uint32_t size = reader.CopyDetails(u"USB001", nullptr, 0);
  // One byte short, and filled, so that even a partial copy would show.
  std::vector<uint8_t> small(size - 1, 0xA5);
  EXPECT_EQ(reader.CopyDetails(u"USB001", small.data(), size - 1), size);
  EXPECT_EQ(small, std::vector<uint8_t>(size - 1, 0xA5));

  // A malformed ID gives no details; another port has none.
  ASSERT_TRUE(Read(u"USB002", record));
  EXPECT_EQ(reader.CopyDetails(u"USB002", nullptr, 0), 0u);
  EXPECT_EQ(reader.CopyDetails(u"USB003", nullptr, 0), 0u);
}

TEST_F(UsbReaderFixture, DetailsKeptForAsManyPortsAsTheReaderRemembers) {
  // A reader of its own with room for two: reading port 3 pushes out the details of port 1, the
  // oldest. ReadStatus is called directly below, since Read works on the fixture's reader.
  UsbReader small{devices, clock, {.maxDevices = 2}};
  for (uint32_t port = 1; port <= 3; ++port) {
    AddPrinter(u"\\\\?\\usb#" + std::u16string(1, char16_t(u'a' + port)), port, "MDL:x;SN:1;");
    Record record = Filler();
    ASSERT_TRUE(small.ReadStatus(UsbPortName(u"USB", port), record.data()));
  }
  EXPECT_EQ(small.CopyDetails(u"USB001", nullptr, 0), 0u) << "the first gave way";
  EXPECT_GT(small.CopyDetails(u"USB002", nullptr, 0), 0u);
  EXPECT_GT(small.CopyDetails(u"USB003", nullptr, 0), 0u);
}

TEST_F(UsbReaderFixture, ReadFailsAndWritesNothingWithoutAReadableDevice) {
  AddPrinter(u"\\\\?\\usb#gone", 1, "MDL:x;").plugged = false;
  AddPrinter(u"\\\\?\\usb#openfails", 2, "MDL:x;").openFails = true;
  AddPrinter(u"\\\\?\\usb#refuses", 3, "MDL:x;").statusFails = true;
  // USB004 has no device at all; the other three fail at the listing, the open and the status
  // question.
  for (const char16_t* port : {u"USB001", u"USB002", u"USB003", u"USB004"}) {
    Record record = Filler();
    EXPECT_FALSE(Read(port, record)) << Narrow(port);
    EXPECT_EQ(record, Filler()) << Narrow(port);
  }
  // Being remembered would hold back the next read until an interval had passed.
  EXPECT_EQ(reader.SilentDevices().RememberedCount(), 0u)
      << "a device that refuses at once is not a silent one";
  EXPECT_FALSE(reader.ReadStatus(u"USB003", nullptr));
}

// --- Deadlines and back-off ----------------------------------------------------------------------

TEST_F(UsbReaderFixture, SilentDeviceCostsTheBudgetOnceThenFailsAtOnceUntilItsNextTry) {
  // The budget covers the open and both questions together, so after 300 ms for the status the ID
  // gets what is left. An open takes no wait and cannot be cut short: its 360 ms must fit the
  // budget, yet leave too little for the status and the ID.
  const struct {
    const char* what;
    uint32_t openDelay, statusDelay, idDelay;
  } cases[] = {
      {"status never answered", 0, kNeverAnswers, 1},
      {"device ID never answered", 0, 1, kNeverAnswers},
      {"status slow, then no device ID", 0, 300, kNeverAnswers},
      {"open slow, status never", 200, kNeverAnswers, 1},
      {"open takes the whole budget", 360, 1, 1},
  };
  for (const auto& c : cases) {
    // Fresh for each case, hiding the fixture's parking, so no silence or clock time carries over.
    FakeParking parking;
    FakeClock caseClock{parking};
    FakeUsbPrinterDevices caseDevices{caseClock};
    UsbReader caseReader{caseDevices, caseClock, {.firstIntervalMs = 2000}};
    FakeUsbDevice& device = caseDevices.Add(u"\\\\?\\usb#silent", u"USB", 1);
    device.deviceId = DeviceIdBytes("MDL:x;");
    device.openDelayMs = c.openDelay;
    device.statusDelayMs = c.statusDelay;
    device.idDelayMs = c.idDelay;
    FakeUsbDevice& other = caseDevices.Add(u"\\\\?\\usb#other", u"USB", 2);

    Record record = Filler();
    uint64_t start = caseClock.GetTickCount64();
    EXPECT_FALSE(caseReader.ReadStatus(u"USB001", record.data())) << c.what;
    // A timed-out question costs its wait plus the cancel grace on this clock, so the reader has
    // to leave room for the grace when it sets its waits.
    EXPECT_LE(caseClock.GetTickCount64() - start, kReadBudgetMs) << c.what;
    EXPECT_EQ(record, Filler()) << c.what;
    EXPECT_EQ(caseDevices.OpenSessions(), 0) << c.what;

    // Answered as failed at once, without a question, until the interval has passed.
    const int opens = device.opens;
    start = caseClock.GetTickCount64();
    EXPECT_FALSE(caseReader.ReadStatus(u"USB001", record.data())) << c.what;
    EXPECT_EQ(caseClock.GetTickCount64(), start) << c.what;
    EXPECT_EQ(device.opens, opens) << c.what;
    // Another device is read as usual meanwhile.
    EXPECT_TRUE(caseReader.ReadStatus(u"USB002", record.data())) << c.what;
    EXPECT_EQ(other.opens, 1) << c.what;

    // Once the device answers, the next due try reads it.
    device.openDelayMs = device.statusDelayMs = device.idDelayMs = 1;
    caseClock.AdvanceTime(2000);
    EXPECT_TRUE(caseReader.ReadStatus(u"USB001", record.data())) << c.what;
    EXPECT_EQ(caseReader.SilentDevices().RememberedCount(), 0u) << c.what;
  }
}

TEST_F(UsbReaderFixture, SlowDeviceWithinTheBudgetIsRead) {
  FakeUsbDevice& device = AddPrinter(u"\\\\?\\usb#slow", 1, "MDL:Slow;");
  device.openDelayMs = 50;
  device.statusDelayMs = 150;
  device.idDelayMs = 140;
  Record record = Filler();
  uint64_t elapsed = 0;
  ASSERT_TRUE(Read(u"USB001", record, &elapsed));
  // 50 for the open, 150 for the status and 140 for the ID, charged as they are because none
  // outlasts its wait.
  EXPECT_EQ(elapsed, 340u);
  EXPECT_EQ(ModelOf(record), "Slow");
}

TEST_F(UsbReaderFixture, StillSilentDeviceWaitsGrowingIntervals) {
  FakeUsbDevice& device = AddPrinter(u"\\\\?\\usb#silent", 1, "MDL:x;");
  device.statusDelayMs = kNeverAnswers;
  Record record = Filler();
  // The reader's policy: 2 s, then 4 s, then 8 s at most.
  const uint32_t intervals[] = {2000, 4000, 8000, 8000};
  // This read starts the first interval. The interval runs from the end of the failed read, which
  // itself took time: counted from its start, the early try below would already be due.
  EXPECT_FALSE(Read(u"USB001", record));
  for (uint32_t interval : intervals) {
    const int questions = device.statusQuestions;
    // The early try must not restart the interval, or the one a millisecond later would not be
    // due.
    clock.AdvanceTime(interval - 1);
    EXPECT_FALSE(Read(u"USB001", record));
    EXPECT_EQ(device.statusQuestions, questions) << "not yet asked at " << interval - 1;
    clock.AdvanceTime(1);
    EXPECT_FALSE(Read(u"USB001", record));
    EXPECT_EQ(device.statusQuestions, questions + 1) << "asked again after " << interval;
  }
}

// The link name comes from the device list, so the back-off that fails reads does not apply to it.
TEST_F(UsbReaderFixture, LinkNameIsGivenForASilentDevice) {
  FakeUsbDevice& device = AddPrinter(u"\\\\?\\usb#silent", 1, "MDL:x;");
  device.statusDelayMs = kNeverAnswers;
  Record record = Filler();
  EXPECT_FALSE(Read(u"USB001", record));
  std::array<char16_t, 260> buffer{};
  EXPECT_TRUE(reader.GetSymbolicName(u"USB001", buffer.data(), buffer.size()));
}

// --- The busy device -----------------------------------------------------------------------------

TEST_F(UsbReaderFixture, BusyDeviceIsPrintingAndKeepsWhatTheLastRecordSaid) {
  FakeUsbDevice& device = AddPrinter(u"\\\\?\\usb#a", 1, "MDL:Lindwell 5180B;");
  device.portStatus = 0x38;  // paper empty
  Record record = Filler();
  ASSERT_TRUE(Read(u"USB001", record));
  // Kept for the byte comparison, because record itself is overwritten by the next read.
  Record last = record;
  // The service may have replaced a low code with its own view; it is the
  // device's code that the busy record overwrites.
  record[kStatusCodeOffset] = 0x05;

  device.busy = true;
  clock.AdvanceTime(6000);
  // record goes in as the last record and comes out updated: the model and the status byte are
  // carried over from it, since a busy device cannot be asked.
  ASSERT_TRUE(Read(u"USB001", record));
  EXPECT_EQ(record[kStatusCodeOffset], kCodePrinting);
  EXPECT_EQ(record[kReaderFlagsOffset], kReaderModelReported | kReaderBusyKeptLast);
  EXPECT_EQ(GetLittleEndian32(record.data() + kReaderTimeOffset), GetUnixSeconds(clock));
  EXPECT_EQ(record[kReaderPrinterStatusOffset], 0x38) << "the last status byte is kept";
  EXPECT_EQ(ModelOf(record), "Lindwell 5180B");
  EXPECT_EQ(device.statusQuestions, 1) << "a refused open asks nothing";
  // Everything but the time, the flags and the code is the last record's.
  for (size_t at = 0; at < kStatusRecordSize; ++at) {
    if (at == kStatusCodeOffset || at == kReaderFlagsOffset ||
        (at >= kReaderTimeOffset && at < kReaderTimeOffset + 4))
      continue;
    EXPECT_EQ(record[at], last[at]) << "byte " << at;
  }

  // Busy again: still the same device facts.
  ASSERT_TRUE(Read(u"USB001", record));
  // A busy record is itself a valid last record, so the facts survive a second busy read.
  EXPECT_EQ(ModelOf(record), "Lindwell 5180B");

  // The job ends: a fresh read, without the busy flag.
  device.busy = false;
  device.portStatus = 0x18;
  ASSERT_TRUE(Read(u"USB001", record));
  EXPECT_EQ(record[kStatusCodeOffset], kCodeReady);
  EXPECT_EQ(record[kReaderFlagsOffset], kReaderModelReported);
}

TEST_F(UsbReaderFixture, BusyDeviceWithoutALastUsbRecordReportsOnlyPrinting) {
  AddPrinter(u"\\\\?\\usb#a", 1, "MDL:x;").busy = true;
  Record failed{};  // what the service stores after a failed read
  failed[kStatusCodeOffset] = StatusUsbReadFailed;
  Record network{};
  // A valid reader record, but from the network source: its model and printer status byte must not
  // pass for USB facts.
  StartReaderRecord(network.data(), ReaderSource::Network, 5);
  PutModel(network.data(), "Network model");
  network[kReaderPrinterStatusOffset] = 3;
  // Copied by value, since the read overwrites it.
  for (Record record : {failed, network, Filler()}) {
    ASSERT_TRUE(Read(u"USB001", record));
    EXPECT_TRUE(IsReaderRecord(record.data(), record.size()));
    EXPECT_EQ(record[kReaderSourceOffset], static_cast<uint8_t>(ReaderSource::Usb));
    EXPECT_EQ(record[kStatusCodeOffset], kCodePrinting);
    // The flag marks a busy record even with nothing kept; the missing kReaderModelReported tells
    // that there is no model.
    EXPECT_EQ(record[kReaderFlagsOffset], kReaderBusyKeptLast);
    EXPECT_EQ(record[kReaderPrinterStatusOffset], 0);
    EXPECT_EQ(ModelOf(record), "");
  }
  EXPECT_EQ(reader.SilentDevices().RememberedCount(), 0u) << "busy is not silent";
}

}  // namespace
}  // namespace qv::readers::usb
