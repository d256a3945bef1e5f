#pragma once
// Printer change notifications over winspool, and a wait over any number of
// them.
#include "platform/spooler.h"

namespace qv {

class Win32PrinterNotifications : public PrinterNotifications {
 public:
  Win32PrinterNotifications() = default;

  ChangeHandle FindFirstChange(PrinterHandle printer, uint32_t filter, uint32_t options,
                               const NotifyOptions* notifyOptions) override;
  Status FindNextChange(ChangeHandle change, uint32_t* changeWord,
                        const NotifyOptions* notifyOptions, NotifyInfo** info) override;
  Status FindCloseChange(ChangeHandle change) override;
  void FreeNotifyInfo(NotifyInfo* info) override;

  // WaitForMultipleObjects takes at most 64 handles. Beyond that the
  // handles are watched in groups, one helper thread per group, and the
  // lowest signalled index over all groups is reported, as a single wait
  // would. The handles must be waitable ones (not InvalidChangeHandle()).
  uint32_t WaitForChanges(const ChangeHandle* changes, uint32_t count,
                          uint32_t milliseconds) override;

 private:
  Status FindNext(ChangeHandle change, uint32_t* changeWord, const NotifyOptions* notifyOptions,
                  NotifyInfo** info);
};

}  // namespace qv
