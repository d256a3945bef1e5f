#pragma once
// In-memory printer change notifications over a FakeSpooler's handles.
//
// Tests script what a notification reports before the code under test sets
// it up: SignalPrinter()/SignalServer() arm the next notification made for
// that printer (or the server) as signalled, with a change word and the
// entries of its information block. FindNextChange hands them out once and
// resets the handle, as the platform does.
//
// WaitForChanges follows WaitForMultipleObjects for "any one": the lowest
// signalled index wins. Differences, so that tests never hang:
//   - A wait that nothing can end (no handle signalled and no time-out) is
//     recorded as a wait for ever and returns kWaitFailed.
//   - InvalidChangeHandle() stands, as on the platform, for a handle that
//     never signals; a wait on it is recorded as well.
//   - A null, closed or unknown handle makes the wait fail (kWaitFailed).
//
// Failures through Failures(), by operation and subject (the printer's
// name, or kServerSubject for the print server):
//   "FindFirstChange" (the call returns InvalidChangeHandle()),
//   "FindNextChange", "WaitForChanges" (subject "": returns kWaitFailed).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/failure_injector.h"
#include "platform/spooler.h"

namespace qv {

class FakeSpooler;

class FakePrinterNotifications : public PrinterNotifications {
 public:
  static constexpr char16_t kServerSubject[] = u"(server)";

  // One entry of a scripted information block. A buffer entry carries its
  // bytes (cbBuf defaults to their size); a word entry carries adwData.
  struct Entry {
    uint16_t type = kPrinterNotifyType;
    uint16_t field = 0;
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
    bool hasBuffer = false;
    std::optional<uint32_t> cbBuf;  // reported size, when it differs
    uint32_t adwData[2] = {0, 0};
  };
  // A printer entry carrying a name as UTF-16 with its NUL.
  static Entry TextEntry(uint16_t field, std::u16string_view text,
                         uint16_t type = kPrinterNotifyType);
  static Entry WordEntry(uint16_t field, uint32_t value, uint16_t type = kPrinterNotifyType);
  // The block a refresh with the watched fields gives: status, job count,
  // printer name, server name, share name.
  static std::vector<Entry> RefreshBlock(std::u16string_view printerName);

  // What the next notification of a printer (or the server) reports. With
  // noBlock the change comes without an information block.
  struct Script {
    uint32_t changeWord = 0;
    std::vector<Entry> entries;
    bool noBlock = false;
  };

  // One FindFirstChange call as it was made.
  struct Setup {
    ChangeHandle handle;  // InvalidChangeHandle() when it failed
    PrinterHandle printer;
    std::u16string subject;  // printer name or kServerSubject
    uint32_t filter;
    uint32_t options;
    std::optional<NotifyOptions> notifyOptions;
  };

  FakePrinterNotifications() = default;
  // Names printers and the server through the spooler's handles.
  explicit FakePrinterNotifications(FakeSpooler& spooler) : m_spooler(&spooler) {}
  ~FakePrinterNotifications() override;
  FakePrinterNotifications(const FakePrinterNotifications&) = delete;
  FakePrinterNotifications& operator=(const FakePrinterNotifications&) = delete;

  // --- Set-up ---------------------------------------------------------------
  void SignalPrinter(std::u16string_view printerName, Script script);
  void SignalServer(Script script);
  // A change that happens now: it signals the open notification of that
  // printer (or kServerSubject) and is lost when none is open, as a change
  // is that no one waits for. True when it was delivered.
  bool ChangeNow(std::u16string_view subject, Script script);
  // Every later FindFirstChange returns InvalidChangeHandle() (the platform
  // where notifications are not implemented).
  void SetUnsupported(bool unsupported);
  FailureInjector& Failures() { return m_failures; }

  // --- What happened ---------------------------------------------------------
  std::vector<Setup> Setups() const;
  void ClearSetups();
  // Notifications not yet closed and information blocks not yet freed, by
  // kind and in all.
  size_t OpenChangeCount() const;
  size_t OpenInfoCount() const;
  size_t OpenHandleCount() const { return OpenChangeCount() + OpenInfoCount(); }
  // Calls that closed or freed something not open (a double close).
  size_t BadReleaseCount() const;
  size_t WaitCount() const;
  // The handles of the last wait, in order.
  std::vector<ChangeHandle> LastWaitHandles() const;
  // Waits that could never have ended, and waits given InvalidChangeHandle().
  size_t ForeverWaitCount() const;
  size_t InvalidHandleWaitCount() const;
  size_t FindNextCount() const;
  // The handle FindNextChange was last called on.
  ChangeHandle LastFindNextHandle() const;
  std::string Dump() const;

  // --- PrinterNotifications ------------------------------------------------------
  ChangeHandle FindFirstChange(PrinterHandle printer, uint32_t filter, uint32_t options,
                               const NotifyOptions* notifyOptions) override;
  Status FindNextChange(ChangeHandle change, uint32_t* changeWord,
                        const NotifyOptions* notifyOptions, NotifyInfo** info) override;
  Status FindCloseChange(ChangeHandle change) override;
  void FreeNotifyInfo(NotifyInfo* info) override;
  uint32_t WaitForChanges(const ChangeHandle* changes, uint32_t count,
                          uint32_t milliseconds) override;

 private:
  struct Change {
    ChangeHandle handle;
    std::u16string subject;
    bool open = true;
    bool signalled = false;
    Script script;
  };
  struct Pending {
    std::u16string subject;
    Script script;
  };

  std::u16string SubjectOf(PrinterHandle printer) const;
  Change* FindLocked(ChangeHandle handle);

  FakeSpooler* m_spooler = nullptr;
  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::vector<Change> m_changes;
  std::vector<Pending> m_pending;
  std::vector<Setup> m_setups;
  std::vector<NotifyInfo*> m_openInfos;
  uintptr_t m_nextHandle = 0x9000;
  bool m_unsupported = false;
  size_t m_badReleases = 0;
  size_t m_waits = 0;
  size_t m_foreverWaits = 0;
  size_t m_invalidWaits = 0;
  size_t m_findNexts = 0;
  ChangeHandle m_lastFindNext = nullptr;
  std::vector<ChangeHandle> m_lastWait;
};

}  // namespace qv
