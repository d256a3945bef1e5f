#pragma once
// The service's health record: the values under kHealthKeyPath, one per
// fact, that the service writes at the end of each pass and any tool reads.
// Times are UTC text (common/utc_time.h), readable in a registry editor as
// they are. The record's reader and writer are shared/service_health_record.h.
#include <cstdint>

namespace qv {

// REG_SZ, UTC: when the last pass ended, and when the service started.
inline constexpr char16_t kHealthLastPassValue[] = u"LastPass";
inline constexpr char16_t kHealthStartTimeValue[] = u"StartTime";
// REG_DWORD: the last pass's duration in milliseconds.
inline constexpr char16_t kHealthLastPassMsValue[] = u"LastPassMs";
// REG_DWORD: printers enumerated, with a supported driver, and stored in
// the last pass.
inline constexpr char16_t kHealthEnumeratedValue[] = u"PrintersEnumerated";
inline constexpr char16_t kHealthSupportedValue[] = u"PrintersSupported";
inline constexpr char16_t kHealthStoredValue[] = u"PrintersStored";
// REG_DWORD: printers with a supported driver that the last pass ended
// before (its deadline, or a stop): they kept their records, and the next
// pass reaches them first.
inline constexpr char16_t kHealthNotReachedValue[] = u"PrintersNotReached";
// REG_DWORD per reader module: 0 when it loaded, else the platform's error
// of the load.
inline constexpr char16_t kHealthNetModuleErrorValue[] = u"NetModuleError";
inline constexpr char16_t kHealthUsbModuleErrorValue[] = u"UsbModuleError";
// REG_SZ per reader module: the functions it lacks, separated by ", ";
// empty when every one was found or the module did not load.
inline constexpr char16_t kHealthNetModuleMissingValue[] = u"NetModuleMissing";
inline constexpr char16_t kHealthUsbModuleMissingValue[] = u"UsbModuleMissing";
// REG_DWORD: 1 while the queue worker runs, else 0.
inline constexpr char16_t kHealthQueueWorkerValue[] = u"QueueWorker";
// REG_SZ, UTC: when the worker last acted on a command; empty when never.
inline constexpr char16_t kHealthQueueLastCommandValue[] = u"QueueLastCommand";
// REG_DWORD: what the queue worker made of "NoAutoRunFolders" in the
// service's Parameters key when it last read it (at its start and for each
// "NoAutoRun"): one of kTrustedFolders...
inline constexpr char16_t kHealthTrustedFoldersValue[] = u"NoAutoRunFolders";
// No value: only the service's own folder is trusted.
inline constexpr uint32_t kTrustedFoldersNone = 0;
// The listed folders are trusted.
inline constexpr uint32_t kTrustedFoldersTaken = 1;
// Ignored: the key's owner is not the system or the administrators, or
// someone else may write it, change its permissions or take it.
inline constexpr uint32_t kTrustedFoldersUnsafeKey = 2;
// Ignored: not REG_MULTI_SZ, larger than the worker reads, or unreadable.
inline constexpr uint32_t kTrustedFoldersMalformed = 3;
// Taken, but a drive or share root among them (or the service's own
// folder being one) was refused.
inline constexpr uint32_t kTrustedFoldersRootRefused = 4;
// REG_SZ: kHealthCommunityStored or kHealthCommunityDefault; never the name.
inline constexpr char16_t kHealthCommunitySourceValue[] = u"CommunityNameSource";
inline constexpr char16_t kHealthCommunityStored[] = u"stored";
inline constexpr char16_t kHealthCommunityDefault[] = u"default";
// REG_SZ: the service program's version.
inline constexpr char16_t kHealthVersionValue[] = u"Version";

// REG_SZ per reader module, and for the clean-up batch file: why the
// service refused to use it (a file or folder that others than the
// administrators, the system and the installer may write); empty when it
// was not refused.
inline constexpr char16_t kHealthNetModuleRefusedValue[] = u"NetModuleRefused";
inline constexpr char16_t kHealthUsbModuleRefusedValue[] = u"UsbModuleRefused";
inline constexpr char16_t kHealthCleanUpBatchRefusedValue[] = u"CleanUpBatchRefused";
// REG_SZ: why the service's own program file or folder is not safe from
// others (someone else may write either, or take the folder away through
// its parent), as the service found it at its start; empty when they are
// safe. The service runs on either way.
inline constexpr char16_t kHealthProgramUnsafeValue[] = u"ProgramUnsafe";
// REG_DWORD: raised to an odd number before a write of the record and to the
// next even one after it, so that a reader can tell a record it read whole
// from one it read while the service wrote it.
inline constexpr char16_t kHealthSequenceValue[] = u"Sequence";

// A last pass older than this many intervals means passes have stopped.
inline constexpr uint32_t kHealthStaleIntervals = 3;

}  // namespace qv
