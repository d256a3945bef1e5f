#include "readers/usb/win32/win32_overlapped_wait.h"

#include <new>

namespace qv::readers::usb {

std::unique_ptr<OverlappedRequest> OverlappedRequest::Create(DWORD capacity) {
  ScopedEvent event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return nullptr;
  std::unique_ptr<OverlappedRequest> request(new (std::nothrow)
                                                 OverlappedRequest(std::move(event), capacity));
  if (!request || !request->m_buffer) return nullptr;
  return request;
}

OverlappedRequest::OverlappedRequest(ScopedEvent event, DWORD capacity)
    : m_event(std::move(event)),
      m_buffer(new (std::nothrow) uint8_t[capacity == 0 ? 1 : capacity]()),
      m_capacity(capacity) {
  m_overlapped.hEvent = m_event.get();
}

AbandonedRequests::~AbandonedRequests() {
  FreeEnded();
  for (std::unique_ptr<OverlappedRequest>& request : m_requests) (void)request.release();
}

void AbandonedRequests::Keep(std::unique_ptr<OverlappedRequest> request) {
  if (!request) return;
  if (Full()) {
    (void)request.release();  // never freed while the system may write into it
    return;
  }
  m_requests.push_back(std::move(request));
}

void AbandonedRequests::FreeEnded() {
  std::erase_if(m_requests, [](const std::unique_ptr<OverlappedRequest>& request) {
    return WaitForSingleObject(request->Overlapped()->hEvent, 0) == WAIT_OBJECT_0;
  });
}

UsbAnswer FinishRequest(HANDLE file, std::unique_ptr<OverlappedRequest>& request, BOOL started,
                        uint32_t waitMs, DWORD& transferred, AbandonedRequests& abandoned) {
  transferred = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) return UsbAnswer::Failed;
  OVERLAPPED* overlapped = request->Overlapped();
  if (!started && WaitForSingleObject(overlapped->hEvent, waitMs) != WAIT_OBJECT_0) {
    (void)CancelIoEx(file, overlapped);  // fails only when the request has just ended
    if (WaitForSingleObject(overlapped->hEvent, kUsbCancelGraceMs) != WAIT_OBJECT_0) {
      // Still in the system's hands: kept until it ends.
      abandoned.Keep(std::move(request));
      return UsbAnswer::TimedOut;
    }
    DWORD late = 0;
    (void)GetOverlappedResult(file, overlapped, &late, FALSE);
    return UsbAnswer::TimedOut;
  }
  return GetOverlappedResult(file, overlapped, &transferred, FALSE) ? UsbAnswer::Answered
                                                                    : UsbAnswer::Failed;
}

}  // namespace qv::readers::usb
