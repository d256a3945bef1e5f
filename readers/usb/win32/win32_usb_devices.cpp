#include "readers/usb/win32/win32_usb_devices.h"

#include <windows.h>
#include <setupapi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "platform/scoped_handle.h"
#include "readers/usb/win32/win32_overlapped_wait.h"

namespace qv::readers::usb {
namespace {

// GUID_DEVINTERFACE_USBPRINT, {28d78fad-5a12-11d1-ae5b-0000f803a8c2}.
constexpr GUID kUsbPrintInterface = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

static_assert(kIoctlGetLptStatus ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 12, METHOD_BUFFERED, FILE_ANY_ACCESS));
static_assert(kIoctlGet1284Id ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 13, METHOD_BUFFERED, FILE_ANY_ACCESS));

constexpr wchar_t kBaseNameValue[] = L"Base Name";
constexpr wchar_t kPortNumberValue[] = L"Port Number";
// Longest "Base Name" read, in characters.
constexpr DWORD kMaxBaseName = 64;

// The setup API reports a list it could not make with the invalid handle
// value.
struct DeviceInfoSetTraits {
  using Handle = HDEVINFO;
  static Handle Null() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle set) { (void)SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoSet = ScopedHandle<DeviceInfoSetTraits>;

// SetupDiOpenDeviceInterfaceRegKey reports failure with the invalid handle
// value; no key at all is null.
struct InterfaceKeyTraits {
  using Handle = HKEY;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle key) {
    return key != nullptr && key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  static void Close(Handle key) { (void)RegCloseKey(key); }
};
using InterfaceKey = ScopedHandle<InterfaceKeyTraits>;

std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// Reads "Base Name" and "Port Number"; leaves hasPort false when either is
// missing or of another type.
void ReadPortValues(HKEY key, UsbPrinterInterface& entry) {
  wchar_t baseName[kMaxBaseName + 1] = {};
  DWORD type = 0;
  DWORD size = kMaxBaseName * sizeof(wchar_t);
  if (RegQueryValueExW(key, kBaseNameValue, nullptr, &type, reinterpret_cast<BYTE*>(baseName),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return;
  // The data need not end in a terminator; the buffer's last slot stays 0.
  const size_t length = wcsnlen(baseName, size / sizeof(wchar_t));
  DWORD number = 0;
  size = sizeof number;
  if (RegQueryValueExW(key, kPortNumberValue, nullptr, &type, reinterpret_cast<BYTE*>(&number),
                       &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number)
    return;
  entry.baseName = FromWide(baseName, length);
  entry.portNumber = number;
  entry.hasPort = true;
}

// The interface path, or false when it cannot be read within bounds.
bool ReadInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::u16string& path) {
  DWORD required = 0;
  if (SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || required > kMaxPathBytes)
    return false;
  // DWORD-aligned storage for the detail structure.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
    return false;
  const size_t room =
      (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
  path = FromWide(detail->DevicePath, wcsnlen(detail->DevicePath, room));
  return !path.empty();
}

class Win32Session : public UsbDeviceSession {
 public:
  Win32Session(ScopedFile device, AbandonedRequests& abandoned)
      : m_device(std::move(device)), m_abandoned(abandoned) {}

  UsbAnswer AskPortStatus(uint32_t waitMs, uint8_t& status) override {
    DWORD received = 0;
    std::unique_ptr<OverlappedRequest> request;
    const UsbAnswer answer = Ask(kIoctlGetLptStatus, 1, waitMs, request, received);
    if (answer != UsbAnswer::Answered) return answer;
    if (received < 1) return UsbAnswer::Failed;
    status = request->Buffer()[0];
    return UsbAnswer::Answered;
  }

  UsbAnswer AskDeviceId(uint32_t waitMs, uint8_t* buffer, size_t capacity,
                        size_t& received) override {
    if (capacity == 0 || capacity > MAXDWORD) return UsbAnswer::Failed;
    DWORD got = 0;
    std::unique_ptr<OverlappedRequest> request;
    const UsbAnswer answer =
        Ask(kIoctlGet1284Id, static_cast<DWORD>(capacity), waitMs, request, got);
    if (answer != UsbAnswer::Answered) return answer;
    received = got < capacity ? got : capacity;
    std::memcpy(buffer, request->Buffer(), received);
    return UsbAnswer::Answered;
  }

 private:
  UsbAnswer Ask(DWORD code, DWORD capacity, uint32_t waitMs,
                std::unique_ptr<OverlappedRequest>& request, DWORD& received) {
    // Requests given up on earlier are freed as they end; while too many
    // have not, the device is not asked, as if it were silent.
    m_abandoned.FreeEnded();
    if (m_abandoned.Full()) return UsbAnswer::TimedOut;
    request = OverlappedRequest::Create(capacity);
    if (!request) return UsbAnswer::Failed;
    const BOOL started = DeviceIoControl(m_device.get(), code, nullptr, 0, request->Buffer(),
                                         request->Capacity(), nullptr, request->Overlapped());
    return FinishRequest(m_device.get(), request, started, waitMs, received, m_abandoned);
  }

  ScopedFile m_device;
  AbandonedRequests& m_abandoned;
};

}  // namespace

bool Win32UsbPrinterDevices::Enumerate(std::vector<UsbPrinterInterface>& interfaces) {
  interfaces.clear();
  DeviceInfoSet set(SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set) return false;
  for (DWORD index = 0; index < kMaxInterfaces; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kUsbPrintInterface, index, &data))
      return GetLastError() == ERROR_NO_MORE_ITEMS;
    UsbPrinterInterface entry;
    if (!ReadInterfacePath(set.get(), data, entry.path)) continue;
    InterfaceKey key(SetupDiOpenDeviceInterfaceRegKey(set.get(), &data, 0, KEY_READ));
    if (key) ReadPortValues(key.get(), entry);
    interfaces.push_back(std::move(entry));
  }
  return true;
}

UsbOpen Win32UsbPrinterDevices::Open(std::u16string_view path,
                                     std::unique_ptr<UsbDeviceSession>& session) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return UsbOpen::Failed;
  const std::u16string terminated(path);
  ScopedFile device(CreateFileW(reinterpret_cast<const wchar_t*>(terminated.c_str()),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!device) {
    switch (GetLastError()) {
      // The class driver lets one handle print; while the spooler holds
      // the device, a second open is refused with one of these.
      case ERROR_SHARING_VIOLATION:
      case ERROR_ACCESS_DENIED:
      case ERROR_BUSY: return UsbOpen::Busy;
      default: return UsbOpen::Failed;
    }
  }
  std::unique_ptr<Win32Session> opened(new (std::nothrow)
                                           Win32Session(std::move(device), m_abandoned));
  if (!opened) return UsbOpen::Failed;
  session = std::move(opened);
  return UsbOpen::Opened;
}

}  // namespace qv::readers::usb
