#pragma once
// The two status reader modules beside the service program, and the
// functions the service binds in them: the names the service loads and
// resolves, and that tools name when they tell what was not found.
namespace qv {

inline constexpr char16_t kNetModuleName[] = u"qvksmnet.dll";
inline constexpr char16_t kUsbModuleName[] = u"qvksmusb.dll";
inline constexpr char kNetworkReadStatusExport[] = "NetworkReadStatus";
inline constexpr char kUsbReadStatusDirExport[] = "USBReadStatusDir";
inline constexpr char kUsbGetSymbolicNameExport[] = "USBGetSymbolicNameByPortEx";

}  // namespace qv
