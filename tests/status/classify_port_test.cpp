// Connection classification from the spooler's port list, and the upkeep
// of a USB printer's "SymbolicLink".
#include "status/classify_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fake/fake_spooler.h"

namespace qv {
namespace {

constexpr char16_t kDriver[] = u"Quenvar Lindwell 7260N";

struct Port {
  const char16_t* name;
  const char16_t* monitor;  // null: the port has no monitor name
};

// A spooler with the ports given and one printer "P" on printerPort.
void Arrange(FakeSpooler& spooler, const std::vector<Port>& ports, std::u16string printerPort) {
  for (const auto& p : ports)
    spooler.AddPort({p.name, p.monitor ? p.monitor : u"", p.monitor != nullptr});
  // A failed ASSERT in a helper leaves the helper, not the test that called it.
  ASSERT_TRUE(spooler.AddPrinter({u"P", std::move(printerPort), kDriver, 0, 0}));
}

// Opens "P", hands its handle and a zeroed buffer to ClassifyPort, and returns both results. The
// printer handle is released on return, so callers can expect an open handle count of 0 right
// afterwards.
PortKind Classify(FakeSpooler& spooler, std::u16string* address) {
  ScopedPrinter printer(spooler);
  EXPECT_EQ(spooler.OpenPrinter(u"P", kPrinterAccessUse, printer.put()), kSuccess);
  // The zeros do two jobs: they terminate an answer that fills its whole share, and they make a
  // write past that share visible below.
  char16_t buffer[kAddressBufferChars] = {};
  PortKind kind = ClassifyPort(spooler, printer.get(), buffer);
  *address = buffer;
  // The share is counted in bytes and the buffer in 2-byte units, hence the halving. Everything
  // from that index to the end must still be zero.
  for (uint32_t i = kAddressReplyBytes / 2; i < kAddressBufferChars; ++i)
    EXPECT_EQ(buffer[i], 0) << "written past the monitor's share at " << i;
  return kind;
}

TEST(ClassifyPortTest, MonitorTableDecidesTheKind) {
  // Monitor names are matched exactly, case included. The two lower-case entries are there to show
  // that a near match counts as no match.
  const std::vector<Port> ports = {
      {u"IP_10.0.0.9", u"TCPMON.DLL"},
      {u"WSD-1234", u"WSD Port Monitor"},
      {u"USB001", u"Dynamic Print Monitor"},
      {u"LPT1:", u"Local Port"},
      {u"IP_lower", u"tcpmon.dll"},
      {u"USB_lower", u"dynamic print monitor"},
      {u"NOMON", nullptr},
  };
  struct Case {
    const char* what;
    const char16_t* printerPort;
    PortKind kind;
    // Stays empty for the kinds that are not network; the check also catches an address left
    // behind by a port that ended as kNone.
    const char16_t* address;
  } cases[] = {
      {"TCP/IP port with address", u"IP_10.0.0.9", PortKind::kNetwork, u"10.0.0.9"},
      {"WSD port", u"WSD-1234", PortKind::kNetwork, u"fe80::1"},
      {"dynamic USB port", u"USB001", PortKind::kUsb, u""},
      {"local port", u"LPT1:", PortKind::kNone, u""},
      {"TCP monitor name in another case", u"IP_lower", PortKind::kNone, u""},
      {"USB monitor name in another case", u"USB_lower", PortKind::kNone, u""},
      {"port without monitor name", u"NOMON", PortKind::kNone, u""},
      {"pooled ports", u"IP_10.0.0.9,USB001", PortKind::kNone, u""},
      {"port name in another case", u"usb001", PortKind::kNone, u""},
      {"port not enumerated at all", u"FILE:", PortKind::kNone, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new double for each case, so the handle and call counts below belong to that case alone.
    FakeSpooler spooler;
    for (const auto& p : ports)
      spooler.AddPort({p.name, p.monitor ? p.monitor : u"", p.monitor != nullptr});
    spooler.SetXcvAnswer(u"IP_10.0.0.9", u"10.0.0.9");
    spooler.SetXcvAnswer(u"WSD-1234", u"fe80::1");
    ASSERT_TRUE(spooler.AddPrinter({u"P", c.printerPort, kDriver, 0, 0}));
    std::u16string address;
    EXPECT_EQ(Classify(spooler, &address), c.kind) << spooler.Dump();
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(spooler.OpenHandleCount(), 0u) << spooler.Dump();
    // One read of the port list and one of the printer must be enough, whatever the kind turns out
    // to be.
    EXPECT_EQ(spooler.CallCount("EnumPorts"), 1u);
    EXPECT_EQ(spooler.CallCount("GetPrinter"), 1u);
  }
}

TEST(ClassifyPortTest, PortInBothListsIsNetwork) {
  // One port name reported by two monitors: the network list is searched
  // first. The double keeps one entry per name, so the second entry is
  // added to its enumeration here.
  class TwoMonitorSpooler : public FakeSpooler {
   public:
    // The base fills the list first and the extra entry goes behind it. The USB entry for "USB001"
    // therefore comes first, and a search that took the first entry with a matching name would
    // answer kUsb; the expected kNetwork shows that the monitor kind decides the order. A failed
    // enumeration is passed on without the extra entry.
    Status EnumPorts(std::vector<PortInfo>* result) override {
      Status s = FakeSpooler::EnumPorts(result);
      if (s == kSuccess) result->push_back({u"USB001", u"TCPMON.DLL", true});
      return s;
    }
  } both;
  both.AddPort({u"USB001", u"Dynamic Print Monitor", true});
  both.SetXcvAnswer(u"USB001", u"192.168.1.4");
  ASSERT_TRUE(both.AddPrinter({u"P", u"USB001", kDriver, 0, 0}));
  std::u16string address;
  EXPECT_EQ(Classify(both, &address), PortKind::kNetwork);
  EXPECT_EQ(address, u"192.168.1.4");
}

TEST(ClassifyPortTest, TransceiverFailures) {
  // Two layers can fail: the call itself, through the injector, or the monitor, through the status
  // it reports while the call works. Without an open transceiver the port is kNone; once it is
  // open the kind stays kNetwork, and a failed question costs only the address.
  struct Case {
    const char* what;
    const char* failingOp;  // in the injector, about the port or its transceiver
    Status monitorStatus;
    bool withAddress;
    PortKind kind;
  } cases[] = {
      {"transceiver cannot be opened", "OpenPrinter", kSuccess, true, PortKind::kNone},
      {"the question fails", "XcvData", kSuccess, true, PortKind::kNetwork},
      {"the monitor refuses", nullptr, kErrorAccessDenied, true, PortKind::kNetwork},
      {"the monitor has no address", nullptr, kSuccess, false, PortKind::kNetwork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpooler spooler;
    Arrange(spooler, {{u"IP_1", u"TCPMON.DLL"}}, u"IP_1");
    if (c.withAddress) spooler.SetXcvAnswer(u"IP_1", u"10.1.1.1");
    spooler.SetXcvStatus(u"IP_1", c.monitorStatus);
    // The transceiver is opened under the subject ",XcvPort IP_1", while its question is logged
    // under the bare port name. Naming the subject keeps the open of printer "P" in Classify
    // working, so the failure lands on the transceiver.
    if (c.failingOp)
      spooler.Failures().Fail(
          c.failingOp, std::string(c.failingOp) == "OpenPrinter" ? u",XcvPort IP_1" : u"IP_1",
          kErrorAccessDenied);
    // Starts non-empty so that the empty result below has to come from the buffer.
    std::u16string address = u"sentinel";
    EXPECT_EQ(Classify(spooler, &address), c.kind);
    EXPECT_EQ(address, u"");
    EXPECT_EQ(spooler.OpenHandleCount(), 0u) << spooler.Dump();
  }
}

TEST(ClassifyPortTest, AskForIpAddressWithServerReadAndAQuarterKilobyte) {
  // A monitor that fills its whole share leaves the terminator to the
  // caller's zeros.
  FakeSpooler spooler;
  Arrange(spooler, {{u"IP_long", u"TCPMON.DLL"}}, u"IP_long");
  // 127 characters plus a terminator are 128 units, or 256 bytes: the longest answer that still
  // fits.
  spooler.SetXcvAnswer(u"IP_long", std::u16string(127, u'9'));
  std::u16string address;
  EXPECT_EQ(Classify(spooler, &address), PortKind::kNetwork);
  EXPECT_EQ(address, std::u16string(127, u'9'));
  // One character more makes 129 units with the terminator. The port is still a network port,
  // since the transceiver opened, but its address is given up whole and not cut short.
  spooler.SetXcvAnswer(u"IP_long", std::u16string(128, u'9'));  // needs 258 bytes
  EXPECT_EQ(Classify(spooler, &address), PortKind::kNetwork);
  EXPECT_EQ(address, u"") << "too long for the share: the monitor answers 122";

  bool sawXcvOpen = false;
  for (const auto& call : spooler.Calls()) {
    // The log also holds the opens of "P" with printer rights, so the subject picks out the
    // transceiver's.
    if (call.operation == "OpenPrinter" && call.subject == u",XcvPort IP_long") {
      EXPECT_EQ(call.access, kServerRead);
      sawXcvOpen = true;
    }
  }
  // Without this the loop would pass when no transceiver was opened at all.
  EXPECT_TRUE(sawXcvOpen);
}

TEST(ClassifyPortTest, ListsHaveNoFixedLimit) {
  // More than a hundred ports of each kind, and names far beyond 255
  // characters: the printer's port is still found.
  FakeSpooler spooler;
  for (int i = 0; i < 150; ++i) {
    // The letter and the number of x's together make each name unique, which matters because the
    // double keeps one entry per name. For i = 27 the letter is 'B' (27 % 26 = 1) and there are
    // two x's (27 / 26 + 1), giving "IP_Bxx-7" and "USBIP_Bxx-7".
    std::u16string n =
        u"IP_" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x');
    spooler.AddPort({n + u"-" + std::u16string(1, char16_t(u'0' + i % 10)), u"TCPMON.DLL", true});
    spooler.AddPort({u"USB" + n + u"-" + std::u16string(1, char16_t(u'0' + i % 10)),
                     u"Dynamic Print Monitor", true});
  }
  // These names have 404 and 403 characters and are added last, behind 150 ports of each kind, so
  // a cap on either the count or the length would lose them.
  const std::u16string longUsb = u"USB_" + std::u16string(400, u'u');
  const std::u16string longIp = u"IP_" + std::u16string(400, u'i');
  spooler.AddPort({longUsb, u"Dynamic Print Monitor", true});
  spooler.AddPort({longIp, u"TCPMON.DLL", true});
  spooler.SetXcvAnswer(longIp, u"10.9.9.9");
  ASSERT_TRUE(spooler.AddPrinter({u"P", longUsb, kDriver, 0, 0}));
  std::u16string address;
  EXPECT_EQ(Classify(spooler, &address), PortKind::kUsb);
  // Moving the same printer to the other port tests the second list against the same long
  // enumeration.
  ASSERT_TRUE(spooler.SetPrinterPort(u"P", longIp));
  EXPECT_EQ(Classify(spooler, &address), PortKind::kNetwork);
  EXPECT_EQ(address, u"10.9.9.9");
}

TEST(ClassifyPortTest, SpoolerFailuresGiveNone) {
  for (const char* op : {"EnumPorts", "GetPrinter"}) {
    SCOPED_TRACE(op);
    FakeSpooler spooler;
    // Undisturbed, this setup would give kUsb, so kNone can only come from the injected failure.
    Arrange(spooler, {{u"USB001", u"Dynamic Print Monitor"}}, u"USB001");
    spooler.Failures().Fail(op, u"", kErrorNotEnoughMemory);
    std::u16string address;
    EXPECT_EQ(Classify(spooler, &address), PortKind::kNone);
    EXPECT_EQ(spooler.OpenHandleCount(), 0u);
  }
}

// Reads the stored link from the double itself, not through the code under test, and returns it
// without its terminator; nullopt means there is no value. An empty link is stored as a lone
// terminator, 2 bytes, and comes back as an empty string, so the two stay distinct.
std::optional<std::u16string> Link(FakeSpooler& spooler) {
  auto v = spooler.PrinterData(u"P", u"SymbolicLink");
  if (!v) return std::nullopt;
  EXPECT_EQ(v->type, kRegSz);
  // An odd size would mean half a character, which the division below would silently drop.
  EXPECT_EQ(v->bytes.size() % 2, 0u);
  std::u16string s(v->bytes.size() / 2, 0);
  std::memcpy(s.data(), v->bytes.data(), v->bytes.size());
  EXPECT_FALSE(s.empty());
  EXPECT_EQ(s.back(), 0) << "written with its terminator";
  if (!s.empty()) s.pop_back();
  return s;
}

TEST(UpdateSymbolicLinkTest, WritesOnlyWhenTheLinkDiffers) {
  struct Case {
    const char* what;
    // nullopt leaves the printer without the value. That is not the same as an empty link: the
    // first must be written even when the new link is empty, the second is already equal.
    std::optional<std::u16string> before;
    const char16_t* link;
    // SetPrinterData calls expected in total. The comparison respects case, and a stored value too
    // long to be read back counts as different, so both of those cases write once.
    size_t writes;
  } cases[] = {
      {"no value yet, empty link", std::nullopt, u"", 1},
      {"no value yet", std::nullopt, u"\\\\?\\usb#vid_1", 1},
      {"equal", u"\\\\?\\usb#vid_1", u"\\\\?\\usb#vid_1", 0},
      {"equal, empty", u"", u"", 0},
      {"differs", u"\\\\?\\usb#old", u"\\\\?\\usb#vid_1", 1},
      {"differs in case only", u"\\\\?\\USB#VID_1", u"\\\\?\\usb#vid_1", 1},
      {"stored value longer than the read buffer", std::u16string(300, u'x'), u"x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpooler spooler;
    Arrange(spooler, {}, u"USB001");
    // Seeding the value this way does not count as a SetPrinterData call, which is why the equal
    // cases can expect 0.
    if (c.before) spooler.PutPrinterString(u"P", u"SymbolicLink", *c.before);
    EXPECT_TRUE(UpdateSymbolicLink(spooler, u"P", c.link));
    EXPECT_EQ(Link(spooler), std::u16string(c.link));
    EXPECT_EQ(spooler.CallCount("SetPrinterData"), c.writes);
    EXPECT_EQ(spooler.OpenHandleCount(), 0u);
    // The second call finds it equal.
    EXPECT_TRUE(UpdateSymbolicLink(spooler, u"P", c.link));
    // The count runs on from the first call, so the same number means that the second call wrote
    // nothing.
    EXPECT_EQ(spooler.CallCount("SetPrinterData"), c.writes);
  }
}

TEST(UpdateSymbolicLinkTest, FailuresKeepTheStoredLink) {
  struct Case {
    const char* what;
    const char* op;
  } cases[] = {{"administrator open refused", "OpenPrinter"}, {"write fails", "SetPrinterData"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpooler spooler;
    Arrange(spooler, {}, u"USB001");
    spooler.PutPrinterString(u"P", u"SymbolicLink", u"old");
    // FailOpen matches the access right as well as the name, so just the administrator open is
    // refused. A plain OpenPrinter failure on "P" could hit an open made with other rights and
    // test a different path.
    if (std::string(c.op) == "OpenPrinter")
      spooler.FailOpen(u"P", kPrinterAccessAdminister, kErrorAccessDenied);
    else
      spooler.Failures().Fail(c.op, u"P", kErrorAccessDenied);
    EXPECT_FALSE(UpdateSymbolicLink(spooler, u"P", u"new"));
    EXPECT_EQ(Link(spooler), u"old");
    EXPECT_EQ(spooler.OpenHandleCount(), 0u);
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(ClassifyPortTest, AFailedAnswerLeavesNoPartialAddress) {
  // A monitor that writes into the buffer and then reports failure.
  class ScribblingSpooler : public FakeSpooler {
   public:
    // The base answers first; its output and monitor status are then overwritten, while its return
    // value goes through unchanged. The failure is thus visible in *xcvStatus and not added to the
    // return value.
    Status XcvData(PrinterHandle xcv, const char16_t* dataName, void* output, uint32_t outputBytes,
                   uint32_t* needed, uint32_t* xcvStatus) override {
      Status s = FakeSpooler::XcvData(xcv, dataName, output, outputBytes, needed, xcvStatus);
      // Four characters, 8 bytes, without a terminator: the start of an address that would look
      // plausible if it were kept.
      std::memcpy(output, u"10.0", 8);
      *xcvStatus = kErrorInsufficientBuffer;
      return s;
    }
  } spooler;
  Arrange(spooler, {{u"IP_1", u"TCPMON.DLL"}}, u"IP_1");
  std::u16string address;
  // The transceiver did open, so the kind holds; the four characters must have been cleared from
  // the buffer again.
  EXPECT_EQ(Classify(spooler, &address), PortKind::kNetwork);
  EXPECT_EQ(address, u"");
}

}  // namespace
}  // namespace qv
