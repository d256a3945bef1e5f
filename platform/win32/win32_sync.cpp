#include "platform/win32/win32_sync.h"

#include <windows.h>

#include <new>

#include "platform/boundary.h"

// The interface's names that the platform headers define as macros.
#undef CreateEvent

namespace qv {
namespace {

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// QueueUserWorkItem wants the platform's thread routine; the interface's
// work function travels to it in a small heap block.
struct WorkItem {
  WorkItemFunction function;
  void* context;
};

// Called by the thread pool: an exception that the work lets out ends the
// work item as failed instead of the process.
DWORD WINAPI RunWorkItem(LPVOID parameter) {
  WorkItem item = *static_cast<WorkItem*>(parameter);
  delete static_cast<WorkItem*>(parameter);
  return CallAtBoundary([&item] { return item.function(item.context); });
}

}  // namespace

Status Win32Sync::CreateEvent(bool manualReset, bool initialState, EventHandle* result) {
  HANDLE event = ::CreateEventW(nullptr, manualReset, initialState, nullptr);
  if (event == nullptr) return ::GetLastError();
  *result = reinterpret_cast<EventHandle>(event);
  return kSuccess;
}

Status Win32Sync::SetEvent(EventHandle event) {
  return ::SetEvent(H(event)) ? kSuccess : ::GetLastError();
}

uint32_t Win32Sync::WaitForEvent(EventHandle event, uint32_t milliseconds) {
  return ::WaitForSingleObject(H(event), milliseconds);
}

Status Win32Sync::CloseEvent(EventHandle event) {
  return ::CloseHandle(H(event)) ? kSuccess : ::GetLastError();
}

Status Win32Sync::CreateNamedMutex(const char16_t* name, bool initialOwner, MutexHandle* result) {
  HANDLE mutex = ::CreateMutexW(nullptr, initialOwner, reinterpret_cast<const wchar_t*>(name));
  // Read at once: the last error tells whether the name existed already.
  DWORD error = ::GetLastError();
  if (mutex == nullptr) return error;
  *result = reinterpret_cast<MutexHandle>(mutex);
  return error == ERROR_ALREADY_EXISTS ? kErrorAlreadyExists : kSuccess;
}

Status Win32Sync::CloseMutex(MutexHandle mutex) {
  return ::CloseHandle(H(mutex)) ? kSuccess : ::GetLastError();
}

Status Win32Sync::QueueWorkItem(WorkItemFunction function, void* context, uint32_t flags) {
  // Without memory for the block nothing is queued, and the caller's set-up
  // fails like any other.
  auto* item = new (std::nothrow) WorkItem{function, context};
  if (item == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  if (!::QueueUserWorkItem(&RunWorkItem, item, flags)) {
    DWORD error = ::GetLastError();
    delete item;
    return error;
  }
  return kSuccess;
}

}  // namespace qv
