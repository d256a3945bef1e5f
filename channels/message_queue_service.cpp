// The queue's entry points on the service object, kept apart from the
// platform-level queue so that the latter links without the service.
#include "channels/message_queue.h"
#include "status/my_service.h"

namespace qv {

bool SetUpMessageQueue(CMyService& service) {
  return SetUpMessageQueue(service.GetPlatform(), service.m_queueSecurity, MessageQueueWorker,
                           &service);
}

uint32_t MessageQueueWorker(void* context) {
  auto* service = static_cast<CMyService*>(context);
  return RunMessageQueueWorker(service->GetPlatform(), service->WorkerStoppedEvent());
}

}  // namespace qv
