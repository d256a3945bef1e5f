#pragma once
// The registry names that the service, the watcher and the user-interface
// program share, each written once.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace qv {

// The product key below HKEY_LOCAL_MACHINE (and the user's settings below
// HKEY_CURRENT_USER); every other path of ours is built from it and the
// names below, so that each is spelled once.
inline constexpr char16_t kProductKeyPath[] =
    u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern";
inline constexpr char16_t kPrintersKeyName[] = u"Printers";
inline constexpr char16_t kStatusDatabaseKeyName[] = u"Status Database";
// The subkey of "Status Database" that holds the records by port name.
inline constexpr char16_t kStatusDatabasePortKeyName[] = u"Port";
// The subkey of "Status Database" that names the printers whose stored
// record is a simulated one ("SimPrinterStatus" of the printer's key, which
// users may set): one REG_DWORD 1 per such printer, named as its record is.
inline constexpr char16_t kStatusDatabaseSimulatedKeyName[] = u"Simulated";
inline constexpr char16_t kMessageQueueKeyName[] = u"MQ";
// Each printer's details (status/details_store.h): one REG_BINARY value
// per printer, named by the printer's name, which may hold backslashes
// ("\\server\queue") as a value name may and a key name may not. Written
// by the service only, read by any tool.
inline constexpr char16_t kDetailsKeyName[] = u"Details";
// Each printer's supply level history (common/supply_history.h,
// status/history_store.h): one REG_BINARY value per printer, named as its
// "Details" value is. Written by the service only, read by any tool.
inline constexpr char16_t kHistoryKeyName[] = u"History";
// The service's health record (common/service_health_layout.h): written by
// the service only, read by any tool. The service makes it only under a
// product key that exists.
inline constexpr char16_t kHealthKeyName[] = u"Health";
// The service's name, as service, display name and event source.
inline constexpr char16_t kServiceName[] = u"qvNADB";

namespace registry_paths_detail {

template <size_t N>
struct JoinedPath {
  char16_t text[N];
};

template <size_t N>
constexpr const char16_t (&TextOf(const char16_t (&text)[N]))[N] {
  return text;
}
template <size_t N>
constexpr const char16_t (&TextOf(const JoinedPath<N>& path))[N] {
  return path.text;
}

// parent + '\\' + child, terminated, at compile time; each a name above or
// a path joined before.
template <const auto& parent, const auto& child>
constexpr auto Join() {
  constexpr size_t p = std::size(TextOf(parent)) - 1, c = std::size(TextOf(child)) - 1;
  JoinedPath<p + 1 + c + 1> path{};
  for (size_t i = 0; i < p; ++i) path.text[i] = TextOf(parent)[i];
  path.text[p] = u'\\';
  for (size_t i = 0; i < c; ++i) path.text[p + 1 + i] = TextOf(child)[i];
  path.text[p + 1 + c] = u'\0';
  return path;
}

inline constexpr auto kPrinters = Join<kProductKeyPath, kPrintersKeyName>();
inline constexpr auto kStatusDatabase = Join<kProductKeyPath, kStatusDatabaseKeyName>();
inline constexpr auto kStatusDatabasePort = Join<kStatusDatabase, kStatusDatabasePortKeyName>();
inline constexpr auto kMessageQueue = Join<kProductKeyPath, kMessageQueueKeyName>();
inline constexpr auto kHealth = Join<kProductKeyPath, kHealthKeyName>();
inline constexpr auto kDetails = Join<kProductKeyPath, kDetailsKeyName>();
inline constexpr auto kHistory = Join<kProductKeyPath, kHistoryKeyName>();

}  // namespace registry_paths_detail

inline constexpr auto& kPrintersKeyPath = registry_paths_detail::kPrinters.text;
inline constexpr auto& kStatusDatabasePath = registry_paths_detail::kStatusDatabase.text;
inline constexpr auto& kStatusDatabasePortPath = registry_paths_detail::kStatusDatabasePort.text;
inline constexpr auto& kMessageQueuePath = registry_paths_detail::kMessageQueue.text;
inline constexpr auto& kHealthKeyPath = registry_paths_detail::kHealth.text;
inline constexpr auto& kDetailsPath = registry_paths_detail::kDetails.text;
inline constexpr auto& kHistoryPath = registry_paths_detail::kHistory.text;

inline constexpr char16_t kRunKeyWow64Path[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t kRunKeyPath[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The service's own settings, below its registration, which only the
// system and administrators can write by default.
inline constexpr char16_t kServicesKeyPath[] = u"SYSTEM\\CurrentControlSet\\Services";
inline constexpr char16_t kParametersKeyName[] = u"Parameters";

namespace registry_paths_detail {
inline constexpr auto kServiceKey = Join<kServicesKeyPath, kServiceName>();
inline constexpr auto kServiceParameters = Join<kServiceKey, kParametersKeyName>();
}  // namespace registry_paths_detail
inline constexpr auto& kServiceKeyPath = registry_paths_detail::kServiceKey.text;
inline constexpr auto& kServiceParametersPath = registry_paths_detail::kServiceParameters.text;

// The event sources of the Application log, each a subkey named as its
// source: this path and the source's name.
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
// Printer data.
inline constexpr char16_t kSymbolicLinkData[] = u"SymbolicLink";

}  // namespace qv
