// qvksmusb.dll: the status of USB printers for the service, which loads it
// from its own folder and calls it on its run-loop thread. The two exports
// are those common/reader_module_contract.h names; nothing is thrown out of
// them.
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>

#include "common/reader_module_contract.h"
#include "platform/win32/win32_clock.h"
#include "readers/usb/usb_reader.h"
#include "readers/usb/win32/win32_usb_devices.h"

namespace {

using qv::readers::usb::UsbReader;
using qv::readers::usb::Win32UsbPrinterDevices;

// The module's one reader, made at the first call: the memory of silent
// devices lives as long as the module.
struct Module {
  Win32UsbPrinterDevices devices;
  qv::Win32Clock clock;
  UsbReader reader{devices, clock};
  // The service calls one at a time; anything else that loads the module
  // is kept from sharing the reader's memory unguarded.
  std::mutex lock;
};

// Made at the first call, in the module's own storage, and never
// destroyed: at unload the loader lock is held, and what the reader holds
// (questions the system may still write into, the memory of silent
// devices) is not released under it.
Module& TheModule() {
  alignas(Module) static unsigned char storage[sizeof(Module)];
  static Module* const module = new (storage) Module;
  return *module;
}

std::u16string_view Text(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

}  // namespace

extern "C" __declspec(dllexport) int32_t
    USBReadStatusDir(const char16_t* printerName, const char16_t* portName,
                     uint8_t* record) noexcept {
  (void)printerName;  // the device is found by its port alone
  if (portName == nullptr || record == nullptr) return 0;
  try {
    Module& module = TheModule();
    std::lock_guard<std::mutex> hold(module.lock);
    return module.reader.ReadStatus(Text(portName), record) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" __declspec(dllexport) uint8_t
    USBGetSymbolicNameByPortEx(const char16_t* portName, uintptr_t reserved1, uintptr_t reserved2,
                               char16_t* buffer, uint64_t capacity) noexcept {
  (void)reserved1;
  (void)reserved2;
  if (portName == nullptr || buffer == nullptr || capacity == 0) return 0;
  try {
    Module& module = TheModule();
    std::lock_guard<std::mutex> hold(module.lock);
    return module.reader.GetSymbolicName(Text(portName), buffer, capacity) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// What the device ID of the printer last read on the port gave, as a
// details blob: its size, with the blob written when it fits in capacity
// bytes; the size it needs and nothing written when it does not; 0 when
// there are none.
extern "C" __declspec(dllexport) uint32_t
    USBReadDetails(const char16_t* printerName, const char16_t* portName, uint8_t* blob,
                   uint32_t capacity) noexcept {
  (void)printerName;  // the device is found by its port alone
  if (portName == nullptr) return 0;
  try {
    Module& module = TheModule();
    std::lock_guard<std::mutex> hold(module.lock);
    return module.reader.CopyDetails(Text(portName), blob, capacity);
  } catch (...) {
    return 0;
  }
}

// The exports have exactly the types the service calls them through
// (noexcept aside, which the calls' types do not carry).
static_assert(std::is_convertible_v<decltype(&USBReadStatusDir), qv::UsbReadStatusDirFn>);
static_assert(
    std::is_convertible_v<decltype(&USBGetSymbolicNameByPortEx), qv::UsbGetSymbolicNameFn>);
static_assert(std::is_convertible_v<decltype(&USBReadDetails), qv::UsbReadDetailsFn>);
