// qvnet_read: loads a network status reader module by path and calls its
// NetworkReadStatus the way the service does, printing one line per call:
//
//   call N result R ms T record HEX
//
// N counts from 1; R is the function's result (non-zero: the record was
// filled); T the call's elapsed time in milliseconds with three decimals;
// HEX the 108 record bytes after the call as 216 lowercase hex digits (the
// record starts as zeros before each call). The community name is never
// printed.
//
// The calls are made one at a time, with no round; a module with a
// NetworkShutdown export is shut down before it is freed.
//
// Usage: qvnet_read MODULE ADDRESS COMMUNITY [COUNT [PAUSE_MS]]
// Exit codes: 0 every call was made, 2 bad arguments, 3 the module or its
// function could not be loaded.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/reader_module_contract.h"
#include "common/status_record_layout.h"
#include "platform/scoped_handle.h"

namespace {

struct LoadedModuleTraits {
  using Handle = HMODULE;
  static Handle Null() { return nullptr; }
  static void Close(Handle module) { FreeLibrary(module); }
};
using LoadedModule = qv::ScopedHandle<LoadedModuleTraits>;

bool ToCount(const wchar_t* text, unsigned long maxValue, unsigned long* value) {
  wchar_t* end = nullptr;
  const unsigned long parsed = std::wcstoul(text, &end, 10);
  if (!*text || *end || parsed > maxValue) return false;
  *value = parsed;
  return true;
}

int Usage() {
  std::fputs("usage: qvnet_read MODULE ADDRESS COMMUNITY [COUNT [PAUSE_MS]]\n", stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || argc > 6) return Usage();
  unsigned long count = 1;
  unsigned long pauseMs = 0;
  if (argc > 4 && !ToCount(argv[4], 1000000, &count)) return Usage();
  if (argc > 5 && !ToCount(argv[5], 600000, &pauseMs)) return Usage();

  // The address as the service hands it over: 8-bit, OEM code page.
  char address[1024] = {};
  if (argv[2][0] &&
      WideCharToMultiByte(CP_OEMCP, 0, argv[2], -1, address, sizeof address, nullptr, nullptr) == 0)
    return Usage();
  // The community name: one byte per character, ISO 8859-1.
  std::string community;
  for (const wchar_t* c = argv[3]; *c; ++c) {
    if (*c > 0xFF || community.size() >= 255) return Usage();
    community += static_cast<char>(*c);
  }

  const LoadedModule module(LoadLibraryExW(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) {
    std::fprintf(stderr, "qvnet_read: cannot load the module (error %lu)\n", GetLastError());
    return 3;
  }
  const auto read = reinterpret_cast<qv::NetworkReadStatusFn>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), qv::kNetworkReadStatusExport)));
  if (!read) {
    std::fprintf(stderr, "qvnet_read: the module has no %s (error %lu)\n",
                 qv::kNetworkReadStatusExport, GetLastError());
    return 3;
  }

  // A module with a thread of its own stops it before it is freed.
  const auto shutdown = reinterpret_cast<qv::NetworkShutdownFn>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), qv::kNetworkShutdownExport)));
  const auto shutDown = qv::ScopeGuard([shutdown] {
    if (shutdown) shutdown();
  });

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (unsigned long call = 1; call <= count; ++call) {
    uint8_t record[qv::kStatusRecordSize] = {};
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const int32_t result = read(address, community.c_str(), record);
    QueryPerformanceCounter(&end);
    const double ms = double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
    char hex[qv::kStatusRecordSize * 2 + 1];
    for (size_t i = 0; i < qv::kStatusRecordSize; ++i)
      std::snprintf(hex + 2 * i, 3, "%02x", record[i]);
    std::printf("call %lu result %ld ms %.3f record %s\n", call, static_cast<long>(result), ms,
                hex);
    std::fflush(stdout);
    if (pauseMs && call < count) Sleep(pauseMs);
  }
  return 0;
}
