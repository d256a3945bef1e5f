#pragma once
// One pass of the watcher's work: watch every local printer and the local
// print server, handle the first change that arrives, keep the per-printer
// machine keys in step, and tell the user-interface program by a broadcast.
#include <cstdint>

#include "platform/spooler.h"

namespace qv {

class Registry;
class WindowManager;

// What each notification watches.
inline constexpr uint32_t kPrinterChangeFilter =
    kPrinterChangePrinter | kPrinterChangePort | kPrinterChangePrinterDriver;  // 0x707000FF
inline constexpr uint32_t kServerChangeFilter =
    kPrinterChangeAddPrinter | kPrinterChangeAddPrinterDriver;  // 0x10000001

// The registered messages the watcher broadcasts.
inline constexpr char16_t kPrinterNameChangeMessage[] = u"qvkPrinterNameChange";
inline constexpr char16_t kDeletePrinterMessage[] = u"qvkDeletePrinter";
inline constexpr char16_t kAddPrinterMessage[] = u"qvkAddPrinter";

// The options every notification of a pass is set up and read with: a
// refresh of the printer's status, job count, name, server and share name.
NotifyOptions WatchedFieldsOptions();

// The change cycle of one watcher process. The message identifiers are
// registered by the first pass and kept for the object's life; the watcher
// makes one object for the life of its process.
class ChangeCycle {
 public:
  // The registry for the per-printer keys, the spooler and its change
  // notifications to watch, the window manager for the broadcasts.
  ChangeCycle(Registry& registry, Spooler& spooler, PrinterNotifications& notifications,
              WindowManager& windows);

  // One pass. Returns after one notification has been handled, or at once
  // when the set-up fails or no local printer exists; otherwise blocks
  // without a time-out until a watched printer or the server signals.
  //
  // Every local printer is watched, however many there are. A notification
  // that cannot be set up (the spooler gives no waitable handle) abandons the
  // pass like a printer that cannot be opened: nothing is waited on, posted
  // or written, and the caller's pacing decides when the next pass runs.
  void RunChangeCycle();

 private:
  void RegisterMessages();

  Registry& m_registry;
  Spooler& m_spooler;
  PrinterNotifications& m_notifications;
  WindowManager& m_windows;

  bool m_registered = false;
  uint32_t m_nameChangeMessage = 0;
  uint32_t m_deleteMessage = 0;
  uint32_t m_addMessage = 0;
};

}  // namespace qv
