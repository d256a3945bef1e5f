// Placeholder until the queue lands: no worker, nothing posted.
#include "channels/message_queue.h"

namespace qv {

bool SetUpMessageQueue(CMyService&) { return false; }
uint32_t MessageQueueWorker(void*) { return 0; }
bool PostQueueValue(const Platform&, const char16_t* name, const void*, uint32_t, bool) {
  return name != nullptr && false;
}

}  // namespace qv
