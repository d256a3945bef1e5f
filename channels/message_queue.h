#pragma once
// The registry message queue from the user-interface program to the service.
#include <cstdint>

#include "platform/kernel.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace qv {

class CMyService;

// The worker's pause after a change wait that failed, so that a wait that
// keeps failing never turns the worker into a busy loop.
inline constexpr uint32_t kFailedChangeWaitPauseMs = 1000;

// Creates the queue key with its access list and queues the worker on the
// thread pool. True when the worker was queued.
bool SetUpMessageQueue(CMyService& service);

// The same over a platform: builds the descriptor into security (which
// holds it only for the key's creation and is cleared again), creates the
// queue key with it, and queues worker(context) as a long function. The
// SIDs, the access list and the descriptor are freed on every path.
bool SetUpMessageQueue(const Platform& platform, SecurityAttributes& security,
                       WorkItemFunction worker, void* context);

// The thread-pool work item; context is the service object.
uint32_t MessageQueueWorker(void* context);

// The worker's life over a platform: passes over the queue key until a pass
// has met "Quit", the key cannot be opened or an enumeration fails; then
// the key is closed and the buffers freed, and only then stoppedEvent (if
// not null) is set.
uint32_t RunMessageQueueWorker(const Platform& platform, EventHandle stoppedEvent);

// Writes one REG_BINARY value into the queue key (which it never creates).
// data may be null (a value of no bytes). True when the write, and the
// flush if asked for, succeeded.
bool PostQueueValue(const Platform& platform, const char16_t* name, const void* data,
                    uint32_t size, bool flush);

}  // namespace qv
