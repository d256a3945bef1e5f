// The spooler double follows the platform where the poll pass and the
// watcher depend on it: handles, access rights, sizes and failures.
#include "platform/fake/fake_spooler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

PrinterInfo Printer(std::u16string name, std::u16string port = u"USB001") {
  return PrinterInfo{std::move(name), std::move(port), u"Quenvar Lindwell 7260N", 0, 0};
}

TEST(FakeSpoolerTest, EnumeratesPrintersAndPortsInOrderOfAddition) {
  FakeSpooler spooler;
  ASSERT_TRUE(spooler.AddPrinter(Printer(u"B")));
  ASSERT_TRUE(spooler.AddPrinter(Printer(u"A")));
  EXPECT_FALSE(spooler.AddPrinter(Printer(u"a"))) << "printer names ignore case";
  spooler.AddPort({u"USB001", u"Dynamic Print Monitor", true});
  spooler.AddPort({u"LPT1:", u"", false});

  std::vector<PrinterInfo> printers;
  ASSERT_EQ(spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers), kSuccess);
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].printerName, u"B");
  EXPECT_EQ(printers[1].printerName, u"A");
  EXPECT_EQ(spooler.LastEnumPrintersFlags(), 6u);

  std::vector<PortInfo> ports;
  ASSERT_EQ(spooler.EnumPorts(&ports), kSuccess);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_TRUE(ports[0].hasMonitor);
  EXPECT_FALSE(ports[1].hasMonitor);
}

TEST(FakeSpoolerTest, HandlesFollowRenameAndDieWithRemoval) {
  FakeSpooler spooler;
  ASSERT_TRUE(spooler.AddPrinter(Printer(u"Old")));
  PrinterHandle h = nullptr;
  ASSERT_EQ(spooler.OpenPrinter(u"old", kPrinterAccessUse, &h), kSuccess);
  PrinterHandle server = nullptr;
  ASSERT_EQ(spooler.OpenPrinter(nullptr, kPrinterNoDefaults, &server), kSuccess);
  EXPECT_TRUE(spooler.IsServerHandle(server));
  EXPECT_EQ(spooler.PrinterForHandle(server), nullptr);
  EXPECT_EQ(spooler.OpenHandleCount(), 2u);

  ASSERT_TRUE(spooler.RenamePrinter(u"Old", u"New"));
  ASSERT_NE(spooler.PrinterForHandle(h), nullptr);
  EXPECT_EQ(spooler.PrinterForHandle(h)->printerName, u"New");
  PrinterInfo info;
  ASSERT_EQ(spooler.GetPrinter(h, &info), kSuccess);
  EXPECT_EQ(info.printerName, u"New");

  ASSERT_TRUE(spooler.RemovePrinter(u"New"));
  EXPECT_EQ(spooler.PrinterForHandle(h), nullptr);
  EXPECT_EQ(spooler.GetPrinter(h, &info), kErrorInvalidHandle);
  EXPECT_EQ(spooler.ClosePrinter(h), kSuccess);
  EXPECT_EQ(spooler.ClosePrinter(server), kSuccess);
  EXPECT_EQ(spooler.ClosePrinter(server), kErrorInvalidHandle);
  EXPECT_EQ(spooler.OpenHandleCount(), 0u);

  PrinterHandle missing = nullptr;
  EXPECT_EQ(spooler.OpenPrinter(u"Nobody", kPrinterAccessUse, &missing), kErrorInvalidPrinterName);
  EXPECT_EQ(missing, nullptr);
}

// What the platform answers (transceiver, printer data, access rights,
// codes) is checked against both spoolers by the conformance suite
// (tests/conformance/spooler_conformance_test.cpp); what follows is the
// double's own inspection.
TEST(FakeSpoolerTest, InspectionSeesTransceiversAndStoredPrinterData) {
  FakeSpooler spooler;
  spooler.AddPort({u"IP_10.0.0.5", u"TCPMON.DLL", true});
  ASSERT_TRUE(spooler.AddPrinter(Printer(u"P")));
  PrinterHandle xcv = nullptr, use = nullptr, admin = nullptr;
  ASSERT_EQ(spooler.OpenPrinter(u",XcvPort IP_10.0.0.5", kServerRead, &xcv), kSuccess);
  EXPECT_EQ(spooler.PrinterForHandle(xcv), nullptr);
  EXPECT_FALSE(spooler.IsServerHandle(xcv));

  ASSERT_EQ(spooler.OpenPrinter(u"P", kPrinterAccessUse, &use), kSuccess);
  ASSERT_EQ(spooler.OpenPrinter(u"P", kPrinterAccessAdminister, &admin), kSuccess);
  const char16_t text[] = u"\\\\?\\usb#1";
  EXPECT_EQ(spooler.SetPrinterData(use, u"SymbolicLink", kRegSz, text, sizeof text),
            kErrorAccessDenied);
  EXPECT_FALSE(spooler.PrinterData(u"P", u"SymbolicLink"));
  ASSERT_EQ(spooler.SetPrinterData(admin, u"SymbolicLink", kRegSz, text, sizeof text), kSuccess);
  const auto stored = spooler.PrinterData(u"p", u"symboliclink");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, kRegSz);
  EXPECT_EQ(stored->bytes.size(), sizeof text);
  for (PrinterHandle h : {xcv, use, admin}) EXPECT_EQ(spooler.ClosePrinter(h), kSuccess);
  EXPECT_EQ(spooler.OpenHandleCount(), 0u);
}

TEST(FakeSpoolerTest, FailuresOnDemandChangeNothing) {
  FakeSpooler spooler;
  ASSERT_TRUE(spooler.AddPrinter(Printer(u"P")));
  spooler.Failures().Fail("EnumPrinters", u"", kErrorNotEnoughMemory);
  std::vector<PrinterInfo> printers{Printer(u"sentinel")};
  EXPECT_EQ(spooler.EnumPrinters(6, &printers), kErrorNotEnoughMemory);
  EXPECT_EQ(printers.size(), 1u);
  EXPECT_EQ(spooler.EnumPrinters(6, &printers), kSuccess) << "failed once only";

  spooler.FailOpen(u"P", kPrinterAccessAdminister, kErrorAccessDenied, FailureInjector::kAlways);
  PrinterHandle h = nullptr;
  EXPECT_EQ(spooler.OpenPrinter(u"P", kPrinterAccessAdminister, &h), kErrorAccessDenied);
  EXPECT_EQ(spooler.OpenPrinter(u"P", kPrinterAccessAdminister, &h), kErrorAccessDenied);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(spooler.OpenPrinter(u"P", kPrinterAccessUse, &h), kSuccess)
      << "other rights still open";
  EXPECT_EQ(spooler.CallCount("OpenPrinter"), 3u);
  EXPECT_EQ(spooler.CallCount("OpenPrinter", u"P"), 3u);
  EXPECT_NE(spooler.Dump().find("printer \"P\""), std::string::npos) << spooler.Dump();
  (void)spooler.ClosePrinter(h);
}

}  // namespace
}  // namespace qv
