#pragma once
// An overlapped request to a device with a deadline: its own event and
// buffer on the heap, waited for until the deadline, then cancelled
// (CancelIoEx) and given kUsbCancelGraceMs to end. A request that does not
// end even then is abandoned: the system may still write into its
// OVERLAPPED and buffer, so they are kept (AbandonedRequests) until its
// event says it has ended, and only then freed.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// Requests abandoned in the system's hands, each freed once its event says
// it has ended. At most kMaxAbandonedRequests are kept; while that many
// have not ended, no new question is asked (Full), so that a device that
// never ends its requests costs a bounded amount of memory. Those still
// not ended when the keeper goes are left to the system, never freed.
inline constexpr size_t kMaxAbandonedRequests = 16;

class AbandonedRequests {
 public:
  AbandonedRequests() = default;
  ~AbandonedRequests();
  AbandonedRequests(const AbandonedRequests&) = delete;
  AbandonedRequests& operator=(const AbandonedRequests&) = delete;

  // Takes a request that did not end within the grace; one the keeper has
  // no room for is left to the system.
  void Keep(std::unique_ptr<OverlappedRequest> request);
  // Frees each kept request that has ended.
  void FreeEnded();
  size_t Count() const { return m_requests.size(); }
  bool Full() const { return m_requests.size() >= kMaxAbandonedRequests; }

 private:
  std::vector<std::unique_ptr<OverlappedRequest>> m_requests;
};

// Finishes a request that was just started on file: started is what the
// starting call (DeviceIoControl, ReadFile) returned, with the thread's last
// error still in place. Answered with the bytes transferred; Failed when
// the request failed; TimedOut when it did not end within waitMs (it is
// then cancelled; when it does not end in the grace either, request is
// handed to abandoned and left null).
UsbAnswer FinishRequest(HANDLE file, std::unique_ptr<OverlappedRequest>& request, BOOL started,
                        uint32_t waitMs, DWORD& transferred, AbandonedRequests& abandoned);

}  // namespace qv::readers::usb
