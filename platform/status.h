#pragma once
// Status codes and constants of the platform, with the values the system
// uses. Defined here so that no interface header needs a platform header.
#include <cstdint>

namespace qv {

// A platform status code (a Win32 error code); 0 is success.
using Status = uint32_t;

inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorFileNotFound = 2;
inline constexpr Status kErrorPathNotFound = 3;
inline constexpr Status kErrorAccessDenied = 5;
inline constexpr Status kErrorInvalidHandle = 6;
inline constexpr Status kErrorNotEnoughMemory = 8;
inline constexpr Status kErrorInvalidParameter = 87;
inline constexpr Status kErrorCallNotImplemented = 120;
inline constexpr Status kErrorInsufficientBuffer = 122;
inline constexpr Status kErrorModNotFound = 126;
inline constexpr Status kErrorProcNotFound = 127;
inline constexpr Status kErrorAlreadyExists = 183;
// ERROR_UNHANDLED_EXCEPTION: an exception other than an allocation failure
// ended a step at a boundary with the platform (platform/boundary.h).
inline constexpr Status kErrorUnhandledException = 574;
inline constexpr Status kErrorMoreData = 234;
inline constexpr Status kWaitTimeout = 258;
inline constexpr Status kErrorNoMoreItems = 259;
inline constexpr Status kErrorKeyDeleted = 1018;
// What the shell's delete-if-empty gives for a key that still holds something.
inline constexpr Status kErrorKeyHasChildren = 1020;
inline constexpr Status kErrorServiceRequestTimeout = 1053;
inline constexpr Status kErrorServiceAlreadyRunning = 1056;
inline constexpr Status kErrorServiceDoesNotExist = 1060;
inline constexpr Status kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr Status kErrorServiceNotActive = 1062;
inline constexpr Status kErrorFailedServiceControllerConnect = 1063;
inline constexpr Status kErrorServiceMarkedForDelete = 1072;
inline constexpr Status kErrorServiceExists = 1073;
inline constexpr Status kErrorInvalidPrinterName = 1801;

// Registry access rights.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyNotify = 0x0010;
inline constexpr uint32_t kKeyCreateLink = 0x0020;
inline constexpr uint32_t kDelete = 0x00010000;
inline constexpr uint32_t kReadControl = 0x00020000;
inline constexpr uint32_t kWriteDac = 0x00040000;
inline constexpr uint32_t kWriteOwner = 0x00080000;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyReadWrite = kKeyRead | kKeyWrite;  // 0x2001F
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
// What RegOpenKeyW and RegCreateKeyW ask for: every right the caller has.
inline constexpr uint32_t kMaximumAllowed = 0x02000000;

// Registry value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

// Dispositions of create-or-open.
inline constexpr uint32_t kRegCreatedNewKey = 1;
inline constexpr uint32_t kRegOpenedExistingKey = 2;

// Change-wait filter.
inline constexpr uint32_t kRegNotifyChangeName = 0x1;
inline constexpr uint32_t kRegNotifyChangeLastSet = 0x4;

// Waits.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

}  // namespace qv
