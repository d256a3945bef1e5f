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
  // What it made of the trusted folders when it last read them (the health
  // record's kTrustedFolders... codes).
  std::atomic<uint32_t> trustedFolders{0};
};

// Everything the worker is given.
struct QueueWorkerConfig {
  Registry& registry;
  Clock& clock;
  Sync& sync;
  // Set once the worker has ended; null: none.
  EventHandle stoppedEvent = nullptr;
  // "NoAutoRun" removes entries only of programs in this folder (with its
  // final backslash; empty: none) or below it, or in the folders that
  // "NoAutoRunFolders" of the service's Parameters key lists.
  std::u16string_view programDirectory = {};
  // Kept up to date from start to end when given.
  QueueWorkerActivity* activity = nullptr;
};

// The worker's life: passes over the queue key until a pass has met "Quit",
// the key cannot be opened or an enumeration fails; then the key is closed
// and the buffers freed, and only then the stopped event (if any) is set.
// Each pass arms the key's change notification before it enumerates, so a
// value written at any moment is met in that pass or the next. Values are
// taken by their counted names: a name that holds a NUL is no command and
// is removed by that name.
uint32_t RunMessageQueueWorker(const QueueWorkerConfig& config);

// Writes one REG_BINARY value into the queue key (which it never creates).
// data may be null (a value of no bytes). True when the write, and the
// flush if asked for, succeeded.
bool PostQueueValue(Registry& registry, const char16_t* name, const void* data, uint32_t size,
                    bool flush);

// The queue as the service holds it: the worker-stopped event, the set-up
// that queues the worker, and the stop's "Quit" and wait. A stop leaves no
// "Quit" behind: it is posted only to a worker that runs and that the stop
// can wait for, and removed again after the wait, whatever its outcome, so
// that it cannot end the worker of the next run. What the worker uses (the
// event, its activity, the program directory) is shared with it, so that a
// worker that starts late or outlives the stop's wait never reaches into a
// queue object that is gone: the event is closed when the last of the two
// lets go of it.
class MessageQueue {
 public:
  MessageQueue(Registry& registry, Security& security, Sync& sync, Clock& clock);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The event the worker sets when it has ended; created before the worker
  // is queued, so the worker always finds it. False when it could not be
  // created: the stop then neither posts "Quit" nor waits.
  bool CreateWorkerStoppedEvent();
  // Creates the queue key and queues the worker, which trusts programs in
  // programDirectory for "NoAutoRun"; true when it was queued.
  bool SetUp(std::u16string_view programDirectory);
  // Posts "Quit" when a worker was queued, has not ended, and has the event
  // to tell its end by. False when nothing was posted.
  bool PostQuit();
  // Waits at most milliseconds for the worker's end (a time-out is no
  // failure), then deletes a "Quit" that PostQuit posted: a worker that took
  // it has deleted it already, one that ended otherwise or is late has not.
  void AwaitWorkerEnd(uint32_t milliseconds);

  EventHandle WorkerStoppedEvent() const;
  // Whether the worker runs and when it last acted; safe from any thread.
  const QueueWorkerActivity& Activity() const;

 private:
  struct WorkerContext;
  static uint32_t Worker(void* context);

  Registry& m_registry;
  Security& m_security;
  Sync& m_sync;
  SecurityAttributes m_attributes;
  // Shared with the worker, which may start after this object is gone or
  // outlive it.
  std::shared_ptr<WorkerContext> m_context;
  bool m_workerQueued = false;
  bool m_quitPosted = false;
};

}  // namespace qv
