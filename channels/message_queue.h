#pragma once
// The registry message queue from the user-interface program to the service.
#include <cstdint>

#include "platform/platform.h"

namespace qv {

class CMyService;

// Creates the queue key with its access list and queues the worker on the
// thread pool. True when the worker was queued.
bool SetUpMessageQueue(CMyService& service);

// The thread-pool work item; context is the service object.
uint32_t MessageQueueWorker(void* context);

// Writes one REG_BINARY value into the queue key (which it never creates).
// data may be null (a value of no bytes). True when the write, and the
// flush if asked for, succeeded.
bool PostQueueValue(const Platform& platform, const char16_t* name, const void* data,
                    uint32_t size, bool flush);

}  // namespace qv
