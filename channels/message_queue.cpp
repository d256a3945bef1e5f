#include "channels/message_queue.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "channels/start_up_entries.h"
#include "common/compare_ignore_case.h"
#include "common/registry_paths.h"
#include "platform/security.h"

namespace qv {

namespace {

bool IsCommand(const char16_t* name, const char16_t* command) {
  return CompareIgnoreCase(name, command) == 0;
}

class QueueWorker {
 public:
  QueueWorker(Registry& registry, Clock& clock, RegKey queue, RegChangeEvent changed,
              std::u16string_view programDirectory, char16_t* name, char16_t* entryName,
              char16_t* data, QueueWorkerActivity* activity = nullptr)
      : m_activity(activity),
        m_registry(registry),
        m_clock(clock),
        m_queue(queue),
        m_changed(changed),
        m_programDirectory(programDirectory),
        m_name(name),
        m_entryName(entryName),
        m_data(data) {}

  void Run() {
    uint32_t index = 0;
    bool quit = false;
    // Armed before the enumeration: a value written after the pass has read
    // past its place still signals the event.
    bool armed = Arm();
    for (;;) {
      uint32_t nameChars = kValueNameChars;
      uint32_t dataSize = kValueDataBytes;
      const Status status =
          m_registry.EnumValue(m_queue, index, m_name, &nameChars, nullptr, m_data, &dataSize);
      if (status == kSuccess) {
        if (!ActOn(dataSize, &quit)) ++index;
      } else if (status == kErrorMoreData) {
        // Over 1 MiB: removed unread, whatever its name.
        if (!Delete()) ++index;
      } else if (status == kErrorNoMoreItems) {
        if (quit) return;
        if (!armed || m_registry.WaitForChangeEvent(m_changed, kInfinite) != kWaitObject0)
          m_clock.Sleep(kFailedChangeWaitPauseMs);
        index = 0;
        armed = Arm();
      } else {
        return;  // the key is gone or unreadable
      }
    }
  }

 private:
  bool Arm() {
    return m_registry.NotifyChange(m_queue, false, kRegNotifyChangeLastSet, m_changed) == kSuccess;
  }

  // Acts on the value just enumerated; true when it left the key.
  bool ActOn(uint32_t dataSize, bool* quit) {
    if (IsCommand(m_name, kTlwProcIdCommand)) return false;
    if (m_activity != nullptr) m_activity->lastCommandUtc.store(m_clock.GetUtcMilliseconds());
    if (IsCommand(m_name, kQuitCommand)) {
      *quit = true;
    } else if (IsCommand(m_name, kNoAutoRunCommand)) {
      // The text is copied out before the scan reuses the data buffer; the
      // trusted folders are read afresh for each command.
      const std::u16string text = NoAutoRunText(reinterpret_cast<const uint8_t*>(m_data), dataSize);
      const std::vector<std::u16string> trusted =
          ReadTrustedFolders(m_registry, m_programDirectory);
      RemoveStartUpEntries(m_registry, text, trusted, m_entryName, m_data);
    }
    return Delete();
  }

  // A failed deletion is not reported; the value then stays in its place
  // and the pass steps over it.
  bool Delete() { return m_registry.DeleteValue(m_queue, m_name) == kSuccess; }

  QueueWorkerActivity* m_activity;
  Registry& m_registry;
  Clock& m_clock;
  RegKey m_queue;
  RegChangeEvent m_changed;
  std::u16string_view m_programDirectory;
  char16_t* m_name;
  char16_t* m_entryName;
  char16_t* m_data;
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

uint32_t RunMessageQueueWorker(Registry& registry, Clock& clock, Sync& sync,
                               EventHandle stoppedEvent, std::u16string_view programDirectory,
                               QueueWorkerActivity* activity) {
  if (activity != nullptr) activity->running.store(true);
  {
    ScopedKey queue(registry);
    if (registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, kKeyReadWrite, queue.put()) ==
        kSuccess) {
      ScopedChangeEvent changed(registry);
      std::unique_ptr<char16_t[]> data(new (std::nothrow) char16_t[kValueDataChars]);
      std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[kValueNameChars]);
      std::unique_ptr<char16_t[]> entryName(new (std::nothrow) char16_t[kValueNameChars]);
      if (data && name && entryName && registry.CreateChangeEvent(changed.put()) == kSuccess) {
        QueueWorker(registry, clock, queue.get(), changed.get(), programDirectory, name.get(),
                    entryName.get(), data.get(), activity)
            .Run();
      }
    }
  }
  if (activity != nullptr) activity->running.store(false);
  // Only now, with the key closed and the buffers freed, may the stop
  // sequence go on.
  if (stoppedEvent != nullptr) (void)sync.SetEvent(stoppedEvent);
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

MessageQueue::MessageQueue(Registry& registry, Security& security, Sync& sync, Clock& clock)
    : m_registry(registry),
      m_security(security),
      m_sync(sync),
      m_clock(clock),
      m_attributes(),
      m_workerStopped(sync) {}

bool MessageQueue::CreateWorkerStoppedEvent() {
  return m_sync.CreateEvent(true, false, m_workerStopped.put()) == kSuccess;
}

bool MessageQueue::SetUp(std::u16string_view programDirectory) {
  m_programDirectory = std::u16string(programDirectory);
  // A queued worker counts as running before its thread has begun.
  m_activity->running.store(true);
  m_workerQueued =
      SetUpMessageQueue(m_registry, m_security, m_sync, m_attributes, &MessageQueue::Worker, this);
  if (!m_workerQueued) m_activity->running.store(false);
  return m_workerQueued;
}

bool MessageQueue::PostQuit() {
  if (!m_workerQueued) return false;
  // A worker that has ended has set its event, which stays set.
  if (m_workerStopped && m_sync.WaitForEvent(m_workerStopped.get(), 0) == kWaitObject0)
    return false;
  m_quitPosted = PostQueueValue(m_registry, kQuitCommand, nullptr, 0, false);
  return m_quitPosted;
}

void MessageQueue::AwaitWorkerEnd(uint32_t milliseconds) {
  if (!m_workerStopped) return;
  if (m_sync.WaitForEvent(m_workerStopped.get(), milliseconds) == kWaitObject0) return;
  if (!m_quitPosted) return;
  // The worker is late: a "Quit" left in the queue would end the next
  // run's worker at its start. If the worker has taken it meanwhile there
  // is nothing to delete.
  ScopedKey queue(m_registry);
  if (m_registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, kKeySetValue, queue.put()) ==
      kSuccess)
    (void)m_registry.DeleteValue(queue.get(), kQuitCommand);  // gone already is fine
  m_quitPosted = false;
}

uint32_t MessageQueue::Worker(void* context) {
  // Everything is taken from the queue object once, at the start: a worker
  // still busy when the stop gives up waiting for it outlives the object,
  // never the platform, which lives as long as the process.
  auto* queue = static_cast<MessageQueue*>(context);
  Registry& registry = queue->m_registry;
  Clock& clock = queue->m_clock;
  Sync& sync = queue->m_sync;
  const EventHandle stopped = queue->m_workerStopped.get();
  const std::u16string programDirectory = queue->m_programDirectory;
  const std::shared_ptr<QueueWorkerActivity> activity = queue->m_activity;
  return RunMessageQueueWorker(registry, clock, sync, stopped, programDirectory, activity.get());
}

}  // namespace qv
