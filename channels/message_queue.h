#pragma once
// The registry message queue from the user-interface program to the
// service: the queue key with its access list, the worker on the thread
// pool that acts on the commands, and posting into the queue.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/sync.h"

namespace qv {

// The worker's pause after a change wait that failed, so that a wait that
// keeps failing never turns the worker into a busy loop.
inline constexpr uint32_t kFailedChangeWaitPauseMs = 1000;

// Builds the descriptor into attributes (which hold it only for the key's
// creation and are cleared again), creates the queue key with it, and
// queues worker(context) as a long function. The SIDs, the access list and
// the descriptor are freed on every path. True when the worker was queued.
bool SetUpMessageQueue(Registry& registry, Security& security, Sync& sync,
                       SecurityAttributes& attributes, WorkItemFunction worker, void* context);

// What the queue worker is doing, for the service's health record: written
// by the worker, read from any thread.
struct QueueWorkerActivity {
  std::atomic<bool> running{false};
  // When it last acted on a command, in UTC milliseconds; 0: not yet.
  std::atomic<uint64_t> lastCommandUtc{0};
};

// The worker's life: passes over the queue key until a pass has met "Quit",
// the key cannot be opened or an enumeration fails; then the key is closed
// and the buffers freed, and only then stoppedEvent (if not null) is set.
// Each pass arms the key's change notification before it enumerates, so a
// value written at any moment is met in that pass or the next. A
// "NoAutoRun" command removes entries only of programs in programDirectory
// (with its final backslash; empty: none) or below it, or in the folders
// that "NoAutoRunFolders" lists.
// activity, when given, is kept up to date from start to end.
uint32_t RunMessageQueueWorker(Registry& registry, Clock& clock, Sync& sync,
                               EventHandle stoppedEvent, std::u16string_view programDirectory,
                               QueueWorkerActivity* activity = nullptr);

// Writes one REG_BINARY value into the queue key (which it never creates).
// data may be null (a value of no bytes). True when the write, and the
// flush if asked for, succeeded.
bool PostQueueValue(Registry& registry, const char16_t* name, const void* data, uint32_t size,
                    bool flush);

// The queue as the service holds it: the worker-stopped event, the set-up
// that queues the worker, and the stop's "Quit" and wait. A stop leaves no
// "Quit" behind: it is posted only to a worker that runs, and taken back
// when the worker has not ended by the end of the wait, so that it cannot
// end the worker of the next run.
class MessageQueue {
 public:
  MessageQueue(Registry& registry, Security& security, Sync& sync, Clock& clock);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The event the worker sets when it has ended; created before the worker
  // is queued, so the worker always finds it. False when it could not be
  // created: the stop then does not wait.
  bool CreateWorkerStoppedEvent();
  // Creates the queue key and queues the worker, which trusts programs in
  // programDirectory for "NoAutoRun"; true when it was queued.
  bool SetUp(std::u16string_view programDirectory);
  // Posts "Quit" when a worker was queued and has not ended (with the event
  // a worker that ended has set it). False when nothing was posted.
  bool PostQuit();
  // Waits at most milliseconds for the worker's end; a time-out is no
  // failure, but a "Quit" posted by PostQuit that the worker has not ended
  // on is deleted again. Without the event there is nothing to wait for, and
  // the "Quit" stays for the worker, which runs.
  void AwaitWorkerEnd(uint32_t milliseconds);

  EventHandle WorkerStoppedEvent() const { return m_workerStopped.get(); }
  // Whether the worker runs and when it last acted; safe from any thread.
  const QueueWorkerActivity& Activity() const { return *m_activity; }

 private:
  static uint32_t Worker(void* context);

  Registry& m_registry;
  Security& m_security;
  Sync& m_sync;
  Clock& m_clock;
  SecurityAttributes m_attributes;
  ScopedEvent m_workerStopped;
  // Shared with the worker, which may outlive this object.
  std::shared_ptr<QueueWorkerActivity> m_activity = std::make_shared<QueueWorkerActivity>();
  std::u16string m_programDirectory;
  bool m_workerQueued = false;
  bool m_quitPosted = false;
};

}  // namespace qv
