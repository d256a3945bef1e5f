#include "platform/win32/win32_printer_notifications.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace qv {
namespace {

// PRINTER_NOTIFY_OPTIONS with its one type record, built from NotifyOptions
// and kept alive for the call.
class NativeOptions {
 public:
  explicit NativeOptions(const NotifyOptions* options) {
    if (options == nullptr) return;
    m_fields.assign(options->fields.begin(), options->fields.end());
    m_type.Type = options->type;
    m_type.Reserved0 = 0;
    m_type.Reserved1 = 0;
    m_type.Reserved2 = 0;
    m_type.Count = static_cast<DWORD>(m_fields.size());
    m_type.pFields = m_fields.empty() ? nullptr : m_fields.data();
    m_options.Version = options->version;
    m_options.Flags = options->flags;
    m_options.Count = 1;
    m_options.pTypes = &m_type;
    m_present = true;
  }
  PPRINTER_NOTIFY_OPTIONS get() { return m_present ? &m_options : nullptr; }

 private:
  std::vector<WORD> m_fields;
  PRINTER_NOTIFY_OPTIONS_TYPE m_type{};
  PRINTER_NOTIFY_OPTIONS m_options{};
  bool m_present = false;
};

// The spooler's block, and our view of it.
struct Win32NotifyInfo : NotifyInfo {
  PPRINTER_NOTIFY_INFO native = nullptr;
};

// Printer and job fields whose data is a number (adwData); every other field
// comes as a buffer (cbBuf bytes at pBuf).
bool IsWordField(WORD type, WORD field) {
  if (type == PRINTER_NOTIFY_TYPE) {
    switch (field) {
      case PRINTER_NOTIFY_FIELD_ATTRIBUTES:
      case PRINTER_NOTIFY_FIELD_PRIORITY:
      case PRINTER_NOTIFY_FIELD_DEFAULT_PRIORITY:
      case PRINTER_NOTIFY_FIELD_START_TIME:
      case PRINTER_NOTIFY_FIELD_UNTIL_TIME:
      case PRINTER_NOTIFY_FIELD_STATUS:
      case PRINTER_NOTIFY_FIELD_CJOBS:
      case PRINTER_NOTIFY_FIELD_AVERAGE_PPM:
      case PRINTER_NOTIFY_FIELD_TOTAL_PAGES:
      case PRINTER_NOTIFY_FIELD_PAGES_PRINTED:
      case PRINTER_NOTIFY_FIELD_TOTAL_BYTES:
      case PRINTER_NOTIFY_FIELD_BYTES_PRINTED: return true;
      default: return false;
    }
  }
  if (type == JOB_NOTIFY_TYPE) {
    switch (field) {
      case JOB_NOTIFY_FIELD_STATUS:
      case JOB_NOTIFY_FIELD_PRIORITY:
      case JOB_NOTIFY_FIELD_POSITION:
      case JOB_NOTIFY_FIELD_START_TIME:
      case JOB_NOTIFY_FIELD_UNTIL_TIME:
      case JOB_NOTIFY_FIELD_TIME:
      case JOB_NOTIFY_FIELD_TOTAL_PAGES:
      case JOB_NOTIFY_FIELD_PAGES_PRINTED:
      case JOB_NOTIFY_FIELD_TOTAL_BYTES:
      case JOB_NOTIFY_FIELD_BYTES_PRINTED: return true;
      default: return false;
    }
  }
  return false;
}

uint32_t MapWaitResult(DWORD result, uint32_t count, uint32_t base) {
  if (result < WAIT_OBJECT_0 + count) return kWaitObject0 + base + (result - WAIT_OBJECT_0);
  if (result == WAIT_TIMEOUT) return kWaitTimeout;
  return kWaitFailed;
}

// The lowest signalled index over every group, without waiting; count when
// none is signalled, kWaitFailed when a wait fails.
uint32_t ScanGroups(const std::vector<HANDLE>& handles) {
  const auto count = static_cast<uint32_t>(handles.size());
  for (uint32_t base = 0; base < count; base += MAXIMUM_WAIT_OBJECTS) {
    const uint32_t n = std::min<uint32_t>(MAXIMUM_WAIT_OBJECTS, count - base);
    const DWORD r = ::WaitForMultipleObjects(n, handles.data() + base, FALSE, 0);
    if (r == WAIT_TIMEOUT) continue;
    return MapWaitResult(r, n, base);
  }
  return count;
}

// Many handles: each group of up to 63 waits on its own thread, together
// with a stop event; the first group that wakes wakes the caller, which
// stops the others and then looks for the lowest signalled index (a change
// notification stays signalled until it is read).
uint32_t WaitInGroups(const std::vector<HANDLE>& handles, uint32_t milliseconds) {
  const auto count = static_cast<uint32_t>(handles.size());
  const uint32_t ready = ScanGroups(handles);
  if (ready != count) return ready;

  HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE woke = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr || woke == nullptr) {
    if (stop != nullptr) ::CloseHandle(stop);
    if (woke != nullptr) ::CloseHandle(woke);
    return kWaitFailed;
  }
  constexpr uint32_t kGroup = MAXIMUM_WAIT_OBJECTS - 1;
  std::atomic<uint32_t> firstReported{count};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  // The helpers allocate nothing once started. When a helper cannot be had
  // (no memory, no thread), those already started are stopped and the wait
  // fails: the caller's pass ends as on any failed wait.
  auto stopHelpers = [&] {
    ::SetEvent(stop);
    for (std::thread& t : threads) t.join();
  };
  bool started = true;
  try {
    threads.reserve((count + kGroup - 1) / kGroup);
    for (uint32_t base = 0; base < count; base += kGroup) {
      const uint32_t n = std::min<uint32_t>(kGroup, count - base);
      threads.emplace_back([&, base, n] {
        HANDLE group[MAXIMUM_WAIT_OBJECTS];
        std::copy(handles.begin() + base, handles.begin() + base + n, group);
        group[n] = stop;
        const DWORD r = ::WaitForMultipleObjects(n + 1, group, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0 + n) return;  // stopped
        if (r < WAIT_OBJECT_0 + n) {
          uint32_t index = base + (r - WAIT_OBJECT_0);
          uint32_t seen = firstReported.load();
          while (index < seen && !firstReported.compare_exchange_weak(seen, index)) {
          }
        } else {
          failed = true;
        }
        ::SetEvent(woke);
      });
    }
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    stopHelpers();
    ::CloseHandle(stop);
    ::CloseHandle(woke);
    return kWaitFailed;
  }
  const DWORD r = ::WaitForSingleObject(woke, milliseconds);
  stopHelpers();
  ::CloseHandle(stop);
  ::CloseHandle(woke);

  if (failed || (r != WAIT_OBJECT_0 && r != WAIT_TIMEOUT)) return kWaitFailed;
  // The lowest index still signalled; a handle that reset itself on the
  // wait is known only from its thread's report.
  const uint32_t lowest = ScanGroups(handles);
  if (lowest == kWaitFailed) return kWaitFailed;
  const uint32_t reported = firstReported.load();
  const uint32_t best = std::min(lowest, reported);
  return best != count ? kWaitObject0 + best : kWaitTimeout;
}

}  // namespace

ChangeHandle Win32PrinterNotifications::FindFirstChange(PrinterHandle printer, uint32_t filter,
                                                        uint32_t options,
                                                        const NotifyOptions* notifyOptions) {
  // Options that cannot be built set nothing up, as a failed set-up.
  try {
    NativeOptions native(notifyOptions);
    HANDLE change = ::FindFirstPrinterChangeNotification(reinterpret_cast<HANDLE>(printer), filter,
                                                         options, native.get());
    if (change == INVALID_HANDLE_VALUE) return InvalidChangeHandle();
    return reinterpret_cast<ChangeHandle>(change);
  } catch (const std::exception&) {
    return InvalidChangeHandle();
  }
}

Status Win32PrinterNotifications::FindNextChange(ChangeHandle change, uint32_t* changeWord,
                                                 const NotifyOptions* notifyOptions,
                                                 NotifyInfo** info) {
  try {
    return FindNext(change, changeWord, notifyOptions, info);
  } catch (const std::exception&) {
    // The spooler's block, if one came, was freed on the way out.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

Status Win32PrinterNotifications::FindNext(ChangeHandle change, uint32_t* changeWord,
                                           const NotifyOptions* notifyOptions, NotifyInfo** info) {
  NativeOptions native(notifyOptions);
  DWORD word = 0;
  PPRINTER_NOTIFY_INFO block = nullptr;
  if (!::FindNextPrinterChangeNotification(
          reinterpret_cast<HANDLE>(change), &word, native.get(),
          info != nullptr ? reinterpret_cast<LPVOID*>(&block) : nullptr)) {
    const DWORD error = ::GetLastError();
    if (block != nullptr) ::FreePrinterNotifyInfo(block);
    return error != 0 ? static_cast<Status>(error) : kErrorInvalidHandle;
  }
  if (changeWord != nullptr) *changeWord = word;
  if (info == nullptr) return kSuccess;
  if (block == nullptr) {
    *info = nullptr;
    return kSuccess;
  }
  // Owns the block from here on, so that it is freed if the view cannot be built.
  std::unique_ptr<_PRINTER_NOTIFY_INFO, BOOL(WINAPI*)(PPRINTER_NOTIFY_INFO)> owned(
      block, &::FreePrinterNotifyInfo);
  auto view = std::make_unique<Win32NotifyInfo>();
  view->native = block;
  view->version = block->Version;
  view->flags = block->Flags;
  view->aData.reserve(block->Count);
  for (DWORD i = 0; i < block->Count; ++i) {
    const PRINTER_NOTIFY_INFO_DATA& in = block->aData[i];
    NotifyInfoData out;
    out.type = in.Type;
    out.field = in.Field;
    out.id = in.Id;
    if (IsWordField(in.Type, in.Field)) {
      out.adwData[0] = in.NotifyData.adwData[0];
      out.adwData[1] = in.NotifyData.adwData[1];
    } else {
      out.cbBuf = in.NotifyData.Data.cbBuf;
      out.pBuf = in.NotifyData.Data.pBuf;
    }
    view->aData.push_back(out);
  }
  owned.release();
  *info = view.release();
  return kSuccess;
}

Status Win32PrinterNotifications::FindCloseChange(ChangeHandle change) {
  if (::FindClosePrinterChangeNotification(reinterpret_cast<HANDLE>(change))) return kSuccess;
  const DWORD error = ::GetLastError();
  return error != 0 ? static_cast<Status>(error) : kErrorInvalidHandle;
}

void Win32PrinterNotifications::FreeNotifyInfo(NotifyInfo* info) {
  if (info == nullptr) return;
  auto* view = static_cast<Win32NotifyInfo*>(info);
  if (view->native != nullptr) ::FreePrinterNotifyInfo(view->native);
  delete view;
}

uint32_t Win32PrinterNotifications::WaitForChanges(const ChangeHandle* changes, uint32_t count,
                                                   uint32_t milliseconds) {
  if (changes == nullptr || count == 0) return kWaitFailed;
  std::vector<HANDLE> handles;
  try {
    handles.reserve(count);
  } catch (const std::exception&) {
    return kWaitFailed;
  }
  for (uint32_t i = 0; i < count; ++i) handles.push_back(reinterpret_cast<HANDLE>(changes[i]));
  if (count <= MAXIMUM_WAIT_OBJECTS) {
    return MapWaitResult(::WaitForMultipleObjects(count, handles.data(), FALSE, milliseconds),
                         count, 0);
  }
  return WaitInGroups(handles, milliseconds);
}

}  // namespace qv
