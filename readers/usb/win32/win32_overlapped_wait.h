#pragma once
// An overlapped request to a device with a deadline: its own event and
// buffer on the heap, waited for until the deadline, then cancelled
// (CancelIoEx) and given kUsbCancelGraceMs to end. A request that does not
// end even then is abandoned on purpose: the system may still write into
// its OVERLAPPED and buffer, so they are never freed.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "readers/usb/usb_devices.h"

namespace qv::readers::usb {

class OverlappedRequest {
 public:
  // Null when the event cannot be made.
  static std::unique_ptr<OverlappedRequest> Create(DWORD capacity);
  ~OverlappedRequest();
  OverlappedRequest(const OverlappedRequest&) = delete;
  OverlappedRequest& operator=(const OverlappedRequest&) = delete;

  OVERLAPPED* Overlapped() { return &m_overlapped; }
  uint8_t* Buffer() { return m_buffer.get(); }
  DWORD Capacity() const { return m_capacity; }

 private:
  OverlappedRequest(HANDLE event, DWORD capacity);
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
