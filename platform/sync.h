#pragma once
// Synchronisation: events, the named mutex and the thread pool.
#include <cstdint>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct EventTag;
using EventHandle = EventTag*;  // null is "no event"
struct MutexTag;
using MutexHandle = MutexTag*;  // null is "no mutex"

inline constexpr uint32_t kWtExecuteLongFunction = 0x10;

using WorkItemFunction = uint32_t (*)(void* context);

class Sync {
 public:
  virtual ~Sync() = default;

  // CreateEventW without name and default security.
  [[nodiscard]] virtual Status CreateEvent(bool manualReset, bool initialState,
                                           EventHandle* result) = 0;
  virtual Status SetEvent(EventHandle event) = 0;
  // WaitForSingleObject: kWaitObject0, kWaitTimeout or kWaitFailed.
  virtual uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) = 0;
  virtual Status CloseEvent(EventHandle event) = 0;

  // CreateMutexW with default security. When the name existed already the
  // result is kErrorAlreadyExists and *result still receives a handle that
  // must be closed.
  [[nodiscard]] virtual Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                                MutexHandle* result) = 0;
  virtual Status CloseMutex(MutexHandle mutex) = 0;

  // QueueUserWorkItem.
  [[nodiscard]] virtual Status QueueWorkItem(WorkItemFunction function, void* context,
                                             uint32_t flags) = 0;
};

struct EventTraits {
  using Handle = EventHandle;
  using Owner = Sync;
  static Handle Null() { return nullptr; }
  static void Close(Owner& s, Handle h) { (void)s.CloseEvent(h); }
};
using ScopedEvent = ScopedHandle<EventTraits>;

struct MutexTraits {
  using Handle = MutexHandle;
  using Owner = Sync;
  static Handle Null() { return nullptr; }
  static void Close(Owner& s, Handle h) { (void)s.CloseMutex(h); }
};
using ScopedMutex = ScopedHandle<MutexTraits>;

}  // namespace qv
