#pragma once
// An overlapped request to a device with a deadline: its own event and
// buffer on the heap, waited for until the deadline, then cancelled
// (CancelIoEx) and given kUsbCancelGraceMs to end. A request that does not
// end even then is abandoned on purpose: the system may still write into
// its OVERLAPPED and buffer, so they are never freed.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/scoped_handle.h"
#include "readers/usb/usb_devices.h"

namespace qv::readers::usb {

// A kernel handle: a device opened with CreateFileW (which fails with the
// invalid handle value) or an event (which fails with null).
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { (void)CloseHandle(handle); }
};
using ScopedFile = ScopedHandle<KernelHandleTraits>;
using ScopedEvent = ScopedHandle<KernelHandleTraits>;

class OverlappedRequest {
 public:
  // Null when the event cannot be made.
  static std::unique_ptr<OverlappedRequest> Create(DWORD capacity);
  OverlappedRequest(const OverlappedRequest&) = delete;
  OverlappedRequest& operator=(const OverlappedRequest&) = delete;

  OVERLAPPED* Overlapped() { return &m_overlapped; }
  uint8_t* Buffer() { return m_buffer.get(); }
  DWORD Capacity() const { return m_capacity; }

 private:
  OverlappedRequest(ScopedEvent event, DWORD capacity);
  ScopedEvent m_event;
  OVERLAPPED m_overlapped{};
  std::unique_ptr<uint8_t[]> m_buffer;
  DWORD m_capacity;
};

// Finishes a request that was just started on file: started is what the
// starting call (DeviceIoControl, ReadFile) returned, with the thread's last
// error still in place. Answered with the bytes transferred; Failed when
// the request failed; TimedOut when it did not end within waitMs (it is
// then cancelled; request is released when it does not end in the grace).
UsbAnswer FinishRequest(HANDLE file, std::unique_ptr<OverlappedRequest>& request, BOOL started,
                        uint32_t waitMs, DWORD& transferred);

}  // namespace qv::readers::usb
