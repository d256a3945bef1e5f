// Prints how the service manager has a service registered, one field a
// line, for the end-to-end test of the service program's installer.
// Usage: qv_service_config_query <service name>. Exit 0 when it was read.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Asks the service manager for one service's configuration and prints it as name=value lines on
// standard output. wmain opens the manager and the service, queries in two steps, closes both
// handles and then prints from its buffer, with Utf8 converting the wide strings. A null string
// shows as "(null)" and an empty one as nothing, so the reader can tell them apart. Failures print
// an error= line and exit with 1; a missing argument exits with 2.
std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  // With a length of -1 the size counts the terminator: "abc" gives 4, an empty string 1 and a
  // failed conversion 0.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

void Field(const char* name, const std::string& value) {
  std::printf("%s=%s\n", name, value.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv_service_config_query <service>\n");
    return 2;
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    std::printf("error=open manager %lu\n", GetLastError());
    return 1;
  }
  SC_HANDLE service = OpenServiceW(manager, argv[1], SERVICE_QUERY_CONFIG);
  if (service == nullptr) {
    std::printf("error=open service %lu\n", GetLastError());
    CloseServiceHandle(manager);
    return 1;
  }
  DWORD needed = 0;
  // Fails by design with no buffer and just sets needed. If no size comes back, 8192 bytes are
  // used instead.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed != 0 ? needed : 8192);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  const BOOL ok = QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed);
  // Read before the handles are closed, as those calls may change the last error.
  const DWORD error = GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!ok) {
    std::printf("error=query %lu\n", error);
    return 1;
  }

  Field("BinaryPathName", Utf8(config->lpBinaryPathName));
  Field("ServiceType", std::to_string(config->dwServiceType));
  Field("StartType", std::to_string(config->dwStartType));
  Field("ErrorControl", std::to_string(config->dwErrorControl));
  Field("LoadOrderGroup", Utf8(config->lpLoadOrderGroup));
  // The dependency list: names ended by an empty name, shown joined by '|'.
  std::string dependencies;
  int count = 0;
  // "A\0B\0\0" becomes "A|B" with a count of 2. The step of wcslen(p) + 1 passes the terminator,
  // and a null list gives a count of 0.
  for (const wchar_t* p = config->lpDependencies; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    if (count++ > 0) dependencies += "|";
    dependencies += Utf8(p);
  }
  Field("Dependencies", dependencies);
  Field("DependencyCount", std::to_string(count));
  Field("ServiceStartName", Utf8(config->lpServiceStartName));
  Field("DisplayName", Utf8(config->lpDisplayName));
  return 0;
}
