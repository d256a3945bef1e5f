#include "channels/message_queue.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "channels/start_up_entries.h"
#include "common/registry_paths.h"
#include "platform/security.h"
#include "shared/queue_command.h"

namespace qv {

namespace {

class QueueWorker {
 public:
  explicit QueueWorker(const QueueWorkerConfig& config)
      : m_config(config),
        m_registry(config.registry),
        m_queue(config.registry),
        m_changed(config.registry) {}

  // Opens the queue key and makes the change event and the buffers; false
  // when any of them failed.
  bool Open() {
    if (m_registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, kKeyReadWrite, m_queue.put()) !=
        kSuccess)
      return false;
    m_data.reset(new (std::nothrow) char16_t[kValueDataChars]);
    m_name.reset(new (std::nothrow) char16_t[kValueNameChars]);
    m_entryName.reset(new (std::nothrow) char16_t[kValueNameChars]);
    return m_data && m_name && m_entryName &&
           m_registry.CreateChangeEvent(m_changed.put()) == kSuccess;
  }

  void Run() {
    // What the administrator's folders come to is known from the start, not
    // only at the first "NoAutoRun".
    (void)ReadFolders();
    uint32_t index = 0;
    bool quit = false;
    // Armed before the enumeration: a value written after the pass has read
    // past its place still signals the event.
    bool armed = Arm();
    for (;;) {
      uint32_t nameChars = kValueNameChars;
      uint32_t dataSize = kValueDataBytes;
      const Status status = m_registry.EnumValue(m_queue.get(), index, m_name.get(), &nameChars,
                                                 nullptr, m_data.get(), &dataSize);
      // The name as counted: it may hold NULs, which a C string would cut.
      const std::u16string_view name(m_name.get(), status == kSuccess || status == kErrorMoreData
                                                       ? std::min(nameChars, kValueNameChars - 1)
                                                       : 0);
      if (status == kSuccess) {
        if (!ActOn(name, dataSize, &quit)) ++index;
      } else if (status == kErrorMoreData) {
        // Over 1 MiB: removed unread, whatever its name.
        if (!Delete(name)) ++index;
      } else if (status == kErrorNoMoreItems) {
        if (quit) return;
        if (!armed || m_registry.WaitForChangeEvent(m_changed.get(), kInfinite) != kWaitObject0)
          m_config.clock.Sleep(kFailedChangeWaitPauseMs);
        index = 0;
        armed = Arm();
      } else {
        return;  // the key is gone or unreadable
      }
    }
  }

 private:
  bool Arm() {
    return m_registry.NotifyChange(m_queue.get(), false, kRegNotifyChangeLastSet,
                                   m_changed.get()) == kSuccess;
  }

  TrustedFolders ReadFolders() {
    TrustedFolders trusted = ReadTrustedFolders(m_registry, m_config.programDirectory);
    if (m_config.activity != nullptr) m_config.activity->trustedFolders.store(trusted.state);
    return trusted;
  }

  // Acts on the value just enumerated; true when it left the key.
  bool ActOn(std::u16string_view name, uint32_t dataSize, bool* quit) {
    if (IsQueueCommand(name, kTlwProcIdCommand)) return false;
    if (m_config.activity != nullptr)
      m_config.activity->lastCommandUtc.store(m_config.clock.GetUtcMilliseconds());
    if (IsQueueCommand(name, kQuitCommand)) {
      *quit = true;
    } else if (IsQueueCommand(name, kNoAutoRunCommand)) {
      // The text is copied out before the scan reuses the data buffer; the
      // trusted folders are read afresh for each command.
      const std::u16string text =
          NoAutoRunText(reinterpret_cast<const uint8_t*>(m_data.get()), dataSize);
      const TrustedFolders trusted = ReadFolders();
      RemoveStartUpEntries(m_registry, text, trusted.folders, m_entryName.get(), m_data.get());
    }
    return Delete(name);
  }

  // A failed deletion is not reported; the value then stays in its place
  // and the pass steps over it. A name with a NUL in it can only be reached
  // by its counted form.
  bool Delete(std::u16string_view name) {
    if (name.find(u'\0') != std::u16string_view::npos)
      return m_registry.DeleteValueCounted(m_queue.get(), name) == kSuccess;
    return m_registry.DeleteValue(m_queue.get(), m_name.get()) == kSuccess;
  }

  const QueueWorkerConfig& m_config;
  Registry& m_registry;
  ScopedKey m_queue;
  ScopedChangeEvent m_changed;
  std::unique_ptr<char16_t[]> m_name;
  std::unique_ptr<char16_t[]> m_entryName;
  std::unique_ptr<char16_t[]> m_data;
};

void BuildEntry(ExplicitAccess* entry, SidHandle sid, uint32_t trusteeType, uint32_t rights) {
  entry->permissions = rights;
  entry->accessMode = kSetAccess;
  entry->inheritance = kNoInheritance;
  entry->trustee.multipleTrusteeOperation = kNoMultipleTrustee;
  entry->trustee.form = kTrusteeIsSid;
  entry->trustee.type = trusteeType;
  entry->trustee.sid = sid;
}

}  // namespace

bool SetUpMessageQueue(Registry& registry, Security& sec, Sync& sync, SecurityAttributes& security,
                       WorkItemFunction worker, void* context) {
  ExplicitAccess entries[2];

  ScopedSid everyone(sec);
  const uint32_t worldRids[] = {kSecurityWorldRid};
  if (sec.AllocateAndInitializeSid(kWorldSidAuthority, 1, worldRids, everyone.put()) != kSuccess)
    return false;
  BuildEntry(&entries[0], everyone.get(), kTrusteeIsWellKnownGroup, kKeyReadWrite);

  ScopedSid administrators(sec);
  const uint32_t adminRids[] = {kSecurityBuiltinDomainRid, kDomainAliasRidAdmins};
  if (sec.AllocateAndInitializeSid(kNtAuthority, 2, adminRids, administrators.put()) != kSuccess)
    return false;
  BuildEntry(&entries[1], administrators.get(), kTrusteeIsGroup, kKeyAllAccess);

  // Declared before the descriptor so that the descriptor, which refers to
  // the list, goes first.
  ScopedAcl acl(sec);
  if (sec.SetEntriesInAcl(entries, 2, nullptr, acl.put()) != kSuccess) return false;

  ScopedSecurityDescriptor descriptor(sec);
  if (sec.AllocateDescriptor(descriptor.put()) != kSuccess) return false;
  if (sec.InitializeDescriptor(descriptor.get(), kSecurityDescriptorRevision) != kSuccess)
    return false;
  if (sec.SetDescriptorDacl(descriptor.get(), true, acl.get(), false) != kSuccess) return false;

  security.length = sizeof(SecurityAttributes);
  security.descriptor = descriptor.get();
  security.inheritHandle = false;
  // The descriptor is freed on the way out; nothing may reach it through
  // the attributes afterwards.
  ScopeGuard forget([&security] { security.descriptor = nullptr; });

  ScopedKey queue(registry);
  if (registry.CreateKey(HkeyLocalMachine(), kMessageQueuePath, kKeyAllAccess, &security,
                         queue.put(), nullptr) != kSuccess)
    return false;
  queue.reset();

  return sync.QueueWorkItem(worker, context, kWtExecuteLongFunction) == kSuccess;
}

uint32_t RunMessageQueueWorker(const QueueWorkerConfig& config) {
  if (config.activity != nullptr) config.activity->running.store(true);
  {
    QueueWorker worker(config);
    if (worker.Open()) worker.Run();
  }
  if (config.activity != nullptr) config.activity->running.store(false);
  // Only now, with the key closed and the buffers freed, may the stop
  // sequence go on.
  if (config.stoppedEvent != nullptr) (void)config.sync.SetEvent(config.stoppedEvent);
  return 0;
}

bool PostQueueValue(Registry& registry, const char16_t* name, const void* data, uint32_t size,
                    bool flush) {
  if (name == nullptr) return false;
  ScopedKey queue(registry);
  const uint32_t access = flush ? (kKeySetValue | kKeyQueryValue) : kKeySetValue;
  if (registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, access, queue.put()) != kSuccess)
    return false;
  Status status =
      registry.SetValue(queue.get(), name, kRegBinary, data, data != nullptr ? size : 0);
  if (status == kSuccess && flush) status = registry.FlushKey(queue.get());
  return status == kSuccess;
}

// What the queue object and its worker share.
struct MessageQueue::WorkerContext {
  WorkerContext(Registry& registry, Sync& sync, Clock& clock)
      : registry(registry), sync(sync), clock(clock), stopped(sync) {}
  Registry& registry;
  Sync& sync;
  Clock& clock;
  // Closed when the last of the queue object and the worker lets go.
  ScopedEvent stopped;
  std::u16string programDirectory;
  QueueWorkerActivity activity;
};

MessageQueue::MessageQueue(Registry& registry, Security& security, Sync& sync, Clock& clock)
    : m_registry(registry),
      m_security(security),
      m_sync(sync),
      m_attributes(),
      m_context(std::make_shared<WorkerContext>(registry, sync, clock)) {}

bool MessageQueue::CreateWorkerStoppedEvent() {
  return m_sync.CreateEvent(true, false, m_context->stopped.put()) == kSuccess;
}

EventHandle MessageQueue::WorkerStoppedEvent() const { return m_context->stopped.get(); }

const QueueWorkerActivity& MessageQueue::Activity() const { return m_context->activity; }

bool MessageQueue::SetUp(std::u16string_view programDirectory) {
  m_context->programDirectory = std::u16string(programDirectory);
  // A queued worker counts as running before its thread has begun.
  m_context->activity.running.store(true);
  // The work item's own reference, which the worker takes over.
  auto reference = std::make_unique<std::shared_ptr<WorkerContext>>(m_context);
  m_workerQueued = SetUpMessageQueue(m_registry, m_security, m_sync, m_attributes,
                                     &MessageQueue::Worker, reference.get());
  if (m_workerQueued) {
    (void)reference.release();
  } else {
    m_context->activity.running.store(false);
  }
  return m_workerQueued;
}

bool MessageQueue::PostQuit() {
  // Without the event the stop could not tell when to take the "Quit" back.
  if (!m_workerQueued || !m_context->stopped) return false;
  // A worker that has ended has set its event, which stays set.
  if (m_sync.WaitForEvent(m_context->stopped.get(), 0) == kWaitObject0) return false;
  m_quitPosted = PostQueueValue(m_registry, kQuitCommand, nullptr, 0, false);
  return m_quitPosted;
}

void MessageQueue::AwaitWorkerEnd(uint32_t milliseconds) {
  if (m_context->stopped) (void)m_sync.WaitForEvent(m_context->stopped.get(), milliseconds);
  if (!m_quitPosted) return;
  m_quitPosted = false;
  // Whatever the wait gave: a worker that ended for another reason between
  // the look and the post, or one that is late, leaves the "Quit" in the
  // queue, where it would end the next run's worker at its start.
  ScopedKey queue(m_registry);
  if (m_registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, kKeySetValue, queue.put()) ==
      kSuccess)
    (void)m_registry.DeleteValue(queue.get(), kQuitCommand);  // gone already is fine
}

uint32_t MessageQueue::Worker(void* context) {
  // Takes over the work item's reference: the context lives as long as
  // the worker needs it, whatever became of the queue object.
  const std::shared_ptr<WorkerContext> shared = [context] {
    std::unique_ptr<std::shared_ptr<WorkerContext>> reference(
        static_cast<std::shared_ptr<WorkerContext>*>(context));
    return *reference;
  }();
  QueueWorkerConfig config{shared->registry, shared->clock, shared->sync};
  config.stoppedEvent = shared->stopped.get();
  config.programDirectory = shared->programDirectory;
  config.activity = &shared->activity;
  return RunMessageQueueWorker(config);
}

}  // namespace qv
