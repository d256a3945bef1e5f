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
  // Taken from the service object once, at the start: a worker still
  // blocked in its change wait when the stop sequence gives up waiting for
  // it outlives the object.
  auto* service = static_cast<CMyService*>(context);
  const Platform platform = service->GetPlatform();
  return RunMessageQueueWorker(platform, service->WorkerStoppedEvent());
}

}  // namespace qv
