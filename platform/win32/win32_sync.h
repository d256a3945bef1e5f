#pragma once
// Win32Sync: events, the named mutex and the thread pool over the real
// Win32 calls. Handles are the platform's own, carried in the interface's
// handle types.
#include "platform/sync.h"

namespace qv {

class Win32Sync : public Sync {
 public:
  [[nodiscard]] Status CreateEvent(bool manualReset, bool initialState,
                                   EventHandle* result) override;
  Status SetEvent(EventHandle event) override;
  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override;
  Status CloseEvent(EventHandle event) override;
  [[nodiscard]] Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                        MutexHandle* result) override;
  Status CloseMutex(MutexHandle mutex) override;
  [[nodiscard]] Status QueueWorkItem(WorkItemFunction function, void* context,
                                     uint32_t flags) override;
};

}  // namespace qv
