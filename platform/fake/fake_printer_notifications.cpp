/*
 * Plays printer change notifications from scripts. A script waits in m_pending until a change is
 * set up for its subject, or ChangeNow puts it on a change that is already open; either way the
 * change becomes signalled. WaitForChanges reports the signal without clearing it, and
 * FindNextChange consumes it and builds the block the caller must hand to FreeNotifyInfo. One
 * mutex guards the state, and counters of waits, reads and bad releases let a test check how the
 * handles were used.
 */
#include "platform/fake/fake_printer_notifications.h"

#include <algorithm>

#include "platform/fake/fake_spooler.h"
#include "platform/fake/fake_text.h"
#include "platform/ordinal_case.h"

namespace qv {
namespace {

// Takes the lowest four bits first and puts each digit in front, so 0x1F gives 'f', then "1f". The
// do loop runs at least once, which makes zero "0x0" and not a bare prefix.
std::string Hex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

// A block and the storage its buffers point into.
struct FakeInfo : NotifyInfo {
  // Holds one element per script entry, even for entries without a buffer, so that buffers[i]
  // belongs to entry i.
  std::vector<std::vector<uint8_t>> buffers;
};

}  // namespace

// Stores UTF-16 with the low byte first and a two-byte terminator. The terminator counts towards
// the default cbBuf: "A" becomes 41 00 00 00, which is 4 bytes.
FakePrinterNotifications::Entry FakePrinterNotifications::TextEntry(uint16_t field,
                                                                    std::u16string_view text,
                                                                    uint16_t type) {
  Entry e;
  e.type = type;
  e.field = field;
  e.hasBuffer = true;
  for (char16_t c : text) {
    e.bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    e.bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  e.bytes.push_back(0);
  e.bytes.push_back(0);
  return e;
}

FakePrinterNotifications::Entry FakePrinterNotifications::WordEntry(uint16_t field, uint32_t value,
                                                                    uint16_t type) {
  Entry e;
  e.type = type;
  e.field = field;
  e.adwData[0] = value;
  return e;
}

std::vector<FakePrinterNotifications::Entry> FakePrinterNotifications::RefreshBlock(
    std::u16string_view printerName) {
  return {WordEntry(kNotifyFieldStatus, 0), TextEntry(kNotifyFieldPrinterName, printerName),
          WordEntry(kNotifyFieldCJobs, 0), TextEntry(kNotifyFieldServerName, u""),
          TextEntry(kNotifyFieldShareName, u"")};
}

// Affects only a later FindFirstChange for this name; a change already open needs ChangeNow.
// Scripts queued twice for one name are used one per set-up, oldest first.
void FakePrinterNotifications::SignalPrinter(std::u16string_view printerName, Script script) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pending.push_back({std::u16string(printerName), std::move(script)});
}

void FakePrinterNotifications::SignalServer(Script script) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pending.push_back({kServerSubject, std::move(script)});
}

// Picks the earliest open change for the subject. A script there that has not been read yet is
// replaced, not queued behind; with no open change the result is false and the script is dropped.
bool FakePrinterNotifications::ChangeNow(std::u16string_view subject, Script script) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (Change& c : m_changes) {
    if (c.open && EqualUpcaseOrdinal(c.subject, subject)) {
      c.signalled = true;
      c.script = std::move(script);
      return true;
    }
  }
  return false;
}

void FakePrinterNotifications::SetUnsupported(bool unsupported) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_unsupported = unsupported;
}

std::vector<FakePrinterNotifications::Setup> FakePrinterNotifications::Setups() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_setups;
}

void FakePrinterNotifications::ClearSetups() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_setups.clear();
}

size_t FakePrinterNotifications::OpenChangeCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Closed changes stay in m_changes, so its size would count them too.
  return static_cast<size_t>(
      std::count_if(m_changes.begin(), m_changes.end(), [](const Change& c) { return c.open; }));
}

size_t FakePrinterNotifications::OpenInfoCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_openInfos.size();
}

size_t FakePrinterNotifications::BadReleaseCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_badReleases;
}

size_t FakePrinterNotifications::WaitCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_waits;
}

std::vector<ChangeHandle> FakePrinterNotifications::LastWaitHandles() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastWait;
}

size_t FakePrinterNotifications::ForeverWaitCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_foreverWaits;
}

size_t FakePrinterNotifications::InvalidHandleWaitCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_invalidWaits;
}

size_t FakePrinterNotifications::FindNextCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_findNexts;
}

ChangeHandle FakePrinterNotifications::LastFindNextHandle() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastFindNext;
}

std::string FakePrinterNotifications::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::string out = "notifications:\n";
  for (const Change& c : m_changes) {
    out += "  " + Hex(reinterpret_cast<uintptr_t>(c.handle)) + " " + NarrowForDump(c.subject) +
           (c.open ? " open" : " closed") +
           (c.signalled ? " signalled word=" + Hex(c.script.changeWord) : "") + "\n";
  }
  out += "set-ups:\n";
  for (const Setup& s : m_setups) {
    out += "  " + NarrowForDump(s.subject) + " filter=" + Hex(s.filter) +
           " options=" + Hex(s.options) + " -> " + Hex(reinterpret_cast<uintptr_t>(s.handle)) +
           "\n";
  }
  out += "pending scripts: " + std::to_string(m_pending.size()) +
         ", open blocks: " + std::to_string(m_openInfos.size()) +
         ", waits: " + std::to_string(m_waits) + " (for ever: " + std::to_string(m_foreverWaits) +
         ", on the failure value: " + std::to_string(m_invalidWaits) +
         "), bad releases: " + std::to_string(m_badReleases) + "\n";
  return out;
}

// Without a spooler, or for a handle it does not know, the subject is empty. An empty result
// therefore does not prove the handle is unknown.
std::u16string FakePrinterNotifications::SubjectOf(PrinterHandle printer) const {
  if (m_spooler == nullptr) return {};
  if (m_spooler->IsServerHandle(printer)) return kServerSubject;
  const PrinterInfo* info = m_spooler->PrinterForHandle(printer);
  return info != nullptr ? info->printerName : std::u16string();
}

// The caller must hold m_lock and must not keep the pointer after releasing it. Closed changes are
// found as well, so callers check open themselves.
FakePrinterNotifications::Change* FakePrinterNotifications::FindLocked(ChangeHandle handle) {
  for (Change& c : m_changes) {
    if (c.handle == handle) return &c;
  }
  return nullptr;
}

ChangeHandle FakePrinterNotifications::FindFirstChange(PrinterHandle printer, uint32_t filter,
                                                       uint32_t options,
                                                       const NotifyOptions* notifyOptions) {
  const std::u16string subject = SubjectOf(printer);
  // Asked before the other conditions, so a counted failure rule is used up even when the set-up
  // would have failed anyway.
  const bool fails = m_failures.Check("FindFirstChange", subject) != kSuccess;
  std::lock_guard<std::mutex> lock(m_lock);
  Setup setup{InvalidChangeHandle(), printer, subject, filter, options, std::nullopt};
  if (notifyOptions != nullptr) setup.notifyOptions = *notifyOptions;
  // A printer handle the spooler does not know cannot be watched. A printer
  // may have an empty name, so the handle itself is asked.
  const bool known = m_spooler == nullptr || m_spooler->IsServerHandle(printer) ||
                     m_spooler->PrinterForHandle(printer) != nullptr;
  // A pending script is taken only inside this branch, so a failed set-up leaves it for the next
  // attempt.
  if (!fails && !m_unsupported && printer != nullptr && known) {
    Change change;
    change.handle = reinterpret_cast<ChangeHandle>(m_nextHandle);
    m_nextHandle += 4;
    change.subject = subject;
    auto pending = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
      return EqualUpcaseOrdinal(p.subject, subject);
    });
    if (pending != m_pending.end()) {
      // The change starts out signalled, so the first wait on it reports it at once.
      change.signalled = true;
      change.script = std::move(pending->script);
      m_pending.erase(pending);
    }
    setup.handle = change.handle;
    m_changes.push_back(std::move(change));
  }
  // Failed set-ups are recorded too, with the failure value as their handle, which is also what
  // the caller gets.
  m_setups.push_back(std::move(setup));
  return m_setups.back().handle;
}

Status FakePrinterNotifications::FindNextChange(ChangeHandle change, uint32_t* changeWord,
                                                const NotifyOptions* /*notifyOptions*/,
                                                NotifyInfo** info) {
  std::u16string subject;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_findNexts;
    m_lastFindNext = change;
    Change* c = FindLocked(change);
    if (c == nullptr || !c->open) return kErrorInvalidHandle;
    // The failure check needs the subject, which only the change knows; it is copied out so that
    // the check can run without m_lock.
    subject = c->subject;
  }
  const Status failure = m_failures.Check("FindNextChange", subject);
  // An injected failure leaves the signal and its script in place, so a retry can still read them.
  if (failure != kSuccess) return failure;

  std::lock_guard<std::mutex> lock(m_lock);
  // Looked up again because another thread may have closed the change while the lock was free.
  Change* c = FindLocked(change);
  if (c == nullptr || !c->open) return kErrorInvalidHandle;
  // An open change that is not signalled still succeeds, with a default script. Resetting both
  // members below makes a signal readable once.
  const Script script = c->signalled ? std::move(c->script) : Script{};
  c->signalled = false;
  c->script = Script{};
  if (changeWord != nullptr) *changeWord = script.changeWord;
  if (info != nullptr) {
    if (script.noBlock) {
      *info = nullptr;
    } else {
      auto* block = new FakeInfo;
      block->version = 2;
      block->buffers.reserve(script.entries.size());
      // The bytes are copied into the block first, so that pBuf below points at storage that lives
      // as long as the block and not at the script, which ends with this call.
      for (const Entry& e : script.entries) block->buffers.push_back(e.bytes);
      for (size_t i = 0; i < script.entries.size(); ++i) {
        const Entry& e = script.entries[i];
        NotifyInfoData data;
        data.type = e.type;
        data.field = e.field;
        data.id = e.id;
        if (e.hasBuffer) {
          data.pBuf = block->buffers[i].data();
          // A script's own cbBuf wins over the real size: with 4 bytes stored and cbBuf set to 2,
          // the caller is told 2.
          data.cbBuf = e.cbBuf.value_or(static_cast<uint32_t>(e.bytes.size()));
        } else {
          data.adwData[0] = e.adwData[0];
          data.adwData[1] = e.adwData[1];
        }
        block->aData.push_back(data);
      }
      // Blocks listed here are still out with the caller; the destructor deletes those never
      // freed.
      m_openInfos.push_back(block);
      *info = block;
    }
  }
  return kSuccess;
}

Status FakePrinterNotifications::FindCloseChange(ChangeHandle change) {
  std::lock_guard<std::mutex> lock(m_lock);
  Change* c = FindLocked(change);
  // The closed entry stays in the list, so a second close is recognised and counted as a bad
  // release.
  if (c == nullptr || !c->open) {
    ++m_badReleases;
    return kErrorInvalidHandle;
  }
  c->open = false;
  return kSuccess;
}

void FakePrinterNotifications::FreeNotifyInfo(NotifyInfo* info) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Compares addresses only, so a pointer that is null, foreign or already freed is counted
  // without being read.
  auto it = std::find(m_openInfos.begin(), m_openInfos.end(), info);
  if (it == m_openInfos.end()) {
    ++m_badReleases;
    return;
  }
  m_openInfos.erase(it);
  // The cast back to the type that was allocated makes the delete destroy the buffers as well.
  delete static_cast<FakeInfo*>(info);
}

// Never blocks: the answer comes from the state at the time of the call, and a finite time-out
// returns at once without moving a clock.
uint32_t FakePrinterNotifications::WaitForChanges(const ChangeHandle* changes, uint32_t count,
                                                  uint32_t milliseconds) {
  const bool fails = m_failures.Check("WaitForChanges", u"") != kSuccess;
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_waits;
  m_lastWait.assign(changes, changes + count);
  if (fails || count == 0 || changes == nullptr) return kWaitFailed;
  bool sawInvalid = false;
  std::optional<uint32_t> lowest;
  for (uint32_t i = 0; i < count; ++i) {
    if (changes[i] == InvalidChangeHandle()) {
      sawInvalid = true;
      continue;
    }
    Change* c = FindLocked(changes[i]);
    // The loop runs through the whole array before reporting a signal, so a closed handle at index
    // 2 fails the wait even when index 0 is signalled.
    if (c == nullptr || !c->open) return kWaitFailed;
    if (c->signalled && !lowest) lowest = i;
  }
  // Counts waits, not handles: two failure values in one array add one.
  if (sawInvalid) ++m_invalidWaits;
  if (lowest) return kWaitObject0 + *lowest;
  if (milliseconds != kInfinite) return kWaitTimeout;
  // Nothing is signalled and no time-out was given, so a real wait could hang the test; it is
  // counted and fails instead.
  ++m_foreverWaits;
  return kWaitFailed;
}

FakePrinterNotifications::~FakePrinterNotifications() {
  for (NotifyInfo* info : m_openInfos) delete static_cast<FakeInfo*>(info);
}

}  // namespace qv
