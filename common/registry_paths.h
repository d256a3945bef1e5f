#pragma once
// The registry names that the service, the watcher and the user-interface
// program share, each written once.
#include <string>
#include <string_view>

#include "common/ordinal_case.h"

namespace qv {

inline constexpr char16_t kProductKeyPath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern";
inline constexpr char16_t kPrintersKeyPath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Printers";
inline constexpr char16_t kStatusDatabasePath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Status Database";
inline constexpr char16_t kStatusDatabasePortPath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Status Database\\Port";
// The subkey of "Status Database" that holds the records by port name.
inline constexpr char16_t kStatusDatabasePortKeyName[] = u"Port";
inline constexpr char16_t kMessageQueuePath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\MQ";
// The service's health record (common/service_health_layout.h): written by
// the service only, read by any tool. The service makes it only under a
// product key that exists.
inline constexpr char16_t kHealthKeyName[] = u"Health";
inline constexpr char16_t kHealthKeyPath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Health";
inline constexpr char16_t kRunKeyWow64Path[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t kRunKeyPath[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The service's own settings, below its registration, which only the
// system and administrators can write by default.
inline constexpr char16_t kServiceParametersPath[] =
    u"SYSTEM\\CurrentControlSet\\Services\\qvNADB\\Parameters";
inline constexpr char16_t kEventLogApplicationPath[] =
    u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// True when a printer name can stand for one key of its own below the
// Printers key: not empty, and without the backslash that would make it a
// path (a name of backslashes alone resolves to the Printers key itself).
inline bool IsPrinterKeyName(std::u16string_view printerName) {
  return !printerName.empty() && printerName.find(u'\\') == std::u16string_view::npos;
}

// A printer's machine-wide key under HKEY_LOCAL_MACHINE: the watch flags
// and the watcher's record of the printer.
inline std::u16string PrinterKeyPath(std::u16string_view printerName) {
  std::u16string path = kPrintersKeyPath;
  path += u'\\';
  path += printerName;
  return path;
}
// The current user's settings key of a printer under HKEY_CURRENT_USER,
// which the user-interface program keeps and the watcher moves on a rename.
inline std::u16string PrinterUserKeyPath(std::u16string_view printerName) {
  std::u16string path = kProductKeyPath;
  path += u'\\';
  path += printerName;
  return path;
}

// Values under the product key.
inline constexpr char16_t kCommunityNameValue[] = u"CommunityName";
// REG_MULTI_SZ under kServiceParametersPath (never the product key, which
// users may be allowed to write): further folders whose programs
// "NoAutoRun" may remove from the Run keys, besides the service's own
// program directory.
inline constexpr char16_t kNoAutoRunFoldersValue[] = u"NoAutoRunFolders";
// Values under a printer's key.
inline constexpr char16_t kQueueStatusValue[] = u"QueueStatus";
inline constexpr char16_t kWatchingValue[] = u"Watching";
inline constexpr char16_t kSimPrinterStatusValue[] = u"SimPrinterStatus";
// Values of the event-source key.
inline constexpr char16_t kEventMessageFileValue[] = u"EventMessageFile";
inline constexpr char16_t kTypesSupportedValue[] = u"TypesSupported";
// Message-queue commands.
inline constexpr char16_t kQuitCommand[] = u"Quit";
inline constexpr char16_t kNoAutoRunCommand[] = u"NoAutoRun";
inline constexpr char16_t kAutoRunCommand[] = u"AutoRun";
inline constexpr char16_t kTlwProcIdCommand[] = u"TLWProcId";
// Whether a queue value's name, counted as the registry gives it, is the
// command. Value names compare by the registry's own rule, whatever the
// user's locale; a name that holds a NUL is no command.
inline bool IsQueueCommand(std::u16string_view valueName, std::u16string_view command) {
  return valueName.find(u'\0') == std::u16string_view::npos &&
         EqualOrdinalIgnoreCase(valueName, command);
}
// Printer data.
inline constexpr char16_t kSymbolicLinkData[] = u"SymbolicLink";

// The service's name, as service, display name and event source.
inline constexpr char16_t kServiceName[] = u"qvNADB";

// Each printer's details (status/details_store.h): one REG_BINARY value
// per printer, named by the printer's name, which may hold backslashes
// ("\\server\queue") as a value name may and a key name may not. Written
// by the service only, read by any tool.
inline constexpr char16_t kDetailsKeyName[] = u"Details";
inline constexpr char16_t kDetailsPath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Details";

}  // namespace qv
