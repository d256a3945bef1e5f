// A small Windows program for the end-to-end check of the spooler backend
// and the classification under Wine:
//   spooler_probe classify PRINTER   prints "network ADDRESS", "usb" or "none"
//   spooler_probe link PRINTER NAME  sets "SymbolicLink" as the link upkeep
//                                    does, reads it back and prints it
//   spooler_probe printers           prints "NAME|PORT|DRIVER" per printer
// and, to check the reader stand-ins beside it:
//   spooler_probe net ADDRESS COMMUNITY   NetworkReadStatus
//   spooler_probe usb PRINTER PORT        USBReadStatusDir
//   spooler_probe symlink PORT            USBGetSymbolicNameByPortEx
// each printing "result=N code=XX" (the record's status byte, hex) or
// "result=N name=LINK".
// Exit code 0 when the operation could run, 1 otherwise.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "common/reader_module_contract.h"
#include "common/registry_paths.h"
#include "platform/win32/win32_spooler.h"
#include "status/classify_port.h"

namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += (c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

const char16_t* U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

int Classify(qv::Spooler& spooler, const char16_t* printer) {
  qv::ScopedPrinter handle(spooler);
  if (spooler.OpenPrinter(printer, qv::kPrinterAccessUse, handle.put()) != qv::kSuccess) {
    std::printf("open failed\n");
    return 1;
  }
  char16_t address[qv::kAddressBufferChars] = {};
  switch (qv::ClassifyPort(spooler, handle.get(), address)) {
    case qv::PortKind::kNetwork: std::printf("network %s\n", Narrow(address).c_str()); break;
    case qv::PortKind::kUsb: std::printf("usb\n"); break;
    case qv::PortKind::kNone: std::printf("none\n"); break;
  }
  return 0;
}

int Link(qv::Spooler& spooler, const char16_t* printer, const char16_t* link) {
  bool updated = qv::UpdateSymbolicLink(spooler, printer, link);
  qv::ScopedPrinter handle(spooler);
  if (spooler.OpenPrinter(printer, qv::kPrinterAccessUse, handle.put()) != qv::kSuccess) {
    std::printf("open failed\n");
    return 1;
  }
  char16_t stored[300] = {};
  uint32_t type = 0, needed = 0;
  qv::Status s = spooler.GetPrinterData(handle.get(), qv::kSymbolicLinkData, &type, stored,
                                        sizeof stored - sizeof(char16_t), &needed);
  std::printf("updated=%d read=%u type=%u bytes=%u value=%s\n", updated ? 1 : 0,
              static_cast<unsigned>(s), static_cast<unsigned>(type), static_cast<unsigned>(needed),
              Narrow(stored).c_str());
  return 0;
}

int Printers(qv::Spooler& spooler) {
  std::vector<qv::PrinterInfo> printers;
  qv::Status s =
      spooler.EnumPrinters(qv::kPrinterEnumLocal | qv::kPrinterEnumConnections, &printers);
  if (s != qv::kSuccess) {
    std::printf("enumeration failed %u\n", static_cast<unsigned>(s));
    return 1;
  }
  for (const auto& p : printers)
    std::printf("%s|%s|%s\n", Narrow(p.printerName).c_str(), Narrow(p.portName).c_str(),
                Narrow(p.driverName).c_str());
  return 0;
}

std::string Latin1(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text & 0xFF);
  return out;
}

// As the service binds them: by file name, beside the program.
void* Bind(const wchar_t* module, const char* name) {
  HMODULE dll = LoadLibraryW(module);
  return dll ? reinterpret_cast<void*>(GetProcAddress(dll, name)) : nullptr;
}

int Reader(const std::wstring& which, wchar_t** args) {
  uint8_t record[qv::kStatusRecordSize] = {};
  long result = 0;
  if (which == L"net") {
    auto fn = reinterpret_cast<qv::NetworkReadStatusFn>(
        Bind(L"qvksmnet.dll", qv::kNetworkReadStatusExport));
    if (!fn) return std::printf("not bound\n"), 1;
    result = fn(Latin1(args[0]).c_str(), Latin1(args[1]).c_str(), record);
    // As every host of the module does before it goes: a module that reads
    // in rounds stops its own thread here.
    if (auto shutdown = reinterpret_cast<qv::NetworkShutdownFn>(
            Bind(L"qvksmnet.dll", qv::kNetworkShutdownExport)))
      shutdown();
  } else if (which == L"usb") {
    auto fn = reinterpret_cast<qv::UsbReadStatusDirFn>(
        Bind(L"qvksmusb.dll", qv::kUsbReadStatusDirExport));
    if (!fn) return std::printf("not bound\n"), 1;
    result = fn(U(args[0]), U(args[1]), record);
  } else {
    auto fn = reinterpret_cast<qv::UsbGetSymbolicNameFn>(
        Bind(L"qvksmusb.dll", qv::kUsbGetSymbolicNameExport));
    if (!fn) return std::printf("not bound\n"), 1;
    char16_t link[qv::kLinkNameChars] = {};
    result = fn(U(args[0]), 0, 0, link, qv::kLinkNameChars);
    std::printf("result=%ld name=%s\n", result, Narrow(link).c_str());
    return 0;
  }
  std::printf("result=%ld code=%02X\n", result, record[9]);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 1;
  qv::Win32Spooler spooler;
  std::wstring command = argc > 1 ? argv[1] : L"";
  int rc = 1;
  if (command == L"classify" && argc == 3)
    rc = Classify(spooler, U(argv[2]));
  else if (command == L"link" && argc == 4)
    rc = Link(spooler, U(argv[2]), U(argv[3]));
  else if (command == L"printers" && argc == 2)
    rc = Printers(spooler);
  else if ((command == L"net" || command == L"usb") && argc == 4)
    rc = Reader(command, argv + 2);
  else if (command == L"symlink" && argc == 3)
    rc = Reader(command, argv + 2);
  else
    std::printf(
        "usage: spooler_probe classify PRINTER | link PRINTER NAME | printers |\n"
        "       net ADDRESS COMMUNITY | usb PRINTER PORT | symlink PORT\n");
  std::fflush(stdout);
  LocalFree(argv);
  return rc;
}
