// history_seeder: gives a network printer the supply history that weeks of
// the service's passes would have left, in a moment and through the
// service's own writer, for tests/e2e/supply_forecast.sh.
//
// The last reading is what the network module beside this program
// (qvksmnet.dll, the tests' stand-in) gives for the address now, less
// SECONDS_AGO; before it, one reading every six hours over DAYS days, each
// supply's level falling steadily from START_LEVEL % of its capacity to the
// module's level, the page count rising by PAGES_PER_DAY a day to the
// module's count. Each reading goes through the pass's own steps: the
// stored history loaded ("History", made and checked as the pass makes
// it), the reading taken (UpdateHistory), the value written when it
// changed.
//
// Usage: history_seeder.exe PRINTER ADDRESS DAYS START_LEVEL PAGES_PER_DAY SECONDS_AGO
// Prints "readings N writes N samples N" and exits 0; 1 with a line on
// standard error otherwise.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/reader_module_contract.h"
#include "common/supply_history.h"
#include "platform/win32/win32_platform.h"
#include "status/history_store.h"
#include "status/status_pass.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "history_seeder: %s\n", what);
  return 1;
}

uint64_t NowMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return ticks / 10000 - 11644473600000ull;
}

// The details the module beside this program gives for address.
bool ModuleDetails(const char* address, qv::PrinterDetails& details) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring module(path, length);
  module.erase(module.find_last_of(L'\\') + 1);
  module += L"qvksmnet.dll";
  HMODULE handle = LoadLibraryW(module.c_str());
  if (!handle) return false;
  auto read = reinterpret_cast<qv::NetworkReadDetailsFn>(
      reinterpret_cast<void*>(GetProcAddress(handle, qv::kNetworkReadDetailsExport)));
  std::vector<uint8_t> blob(qv::kMaxDetailsSize);
  const uint32_t size = read ? read(address, blob.data(), static_cast<uint32_t>(blob.size())) : 0;
  FreeLibrary(handle);
  return size != 0 && size <= blob.size() &&
         qv::DecodeDetails(std::span<const uint8_t>(blob.data(), size), details) ==
             qv::DetailsError::kNone;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) return Fail("usage: PRINTER ADDRESS DAYS START_LEVEL PAGES_PER_DAY SECONDS_AGO");
  const std::u16string printer(reinterpret_cast<const char16_t*>(argv[1]));
  std::string address;
  for (const wchar_t* p = argv[2]; *p; ++p) address += static_cast<char>(*p);
  const int days = _wtoi(argv[3]);
  const int startLevel = _wtoi(argv[4]);
  const int pagesPerDay = _wtoi(argv[5]);
  const int secondsAgo = _wtoi(argv[6]);
  if (days < 1 || days > 13 || startLevel < 0 || startLevel > 100 || pagesPerDay < 0 ||
      secondsAgo < 0)
    return Fail("DAYS from 1 to 13 (a longer gap than the history keeps would cut it), a level "
                "from 0 to 100");

  qv::PrinterDetails last;
  if (!ModuleDetails(address.c_str(), last) || !last.pageCount)
    return Fail("the module gives no details with a page count for the address");
  constexpr uint64_t kStep = 6 * 3600000ull;
  const uint64_t end = NowMs() - static_cast<uint64_t>(secondsAgo) * 1000;
  const uint64_t readings = static_cast<uint64_t>(days) * 4;
  const uint64_t pagesBefore = static_cast<uint64_t>(pagesPerDay) * static_cast<uint64_t>(days);
  if (*last.pageCount < pagesBefore) return Fail("the module's page count is below the pages made up");

  auto platform = qv::CreateWin32Platform();
  qv::Registry& registry = *platform->Get().registry;
  qv::ScopedKey product(registry);
  qv::ScopedKey key(registry);
  if (qv::OpenProductKeyForPass(registry, product.put()) != qv::kSuccess ||
      qv::OpenHistoryKey(registry, *platform->Get().security, product.get(), /*create=*/true,
                         &key) != qv::kSuccess)
    return Fail("the history key cannot be opened as the pass opens it");
  qv::HistoryStore store(registry, key.get());

  size_t writes = 0;
  qv::PrinterHistory kept;
  for (uint64_t i = 0; i <= readings; ++i) {
    // i = readings is the module's own reading.
    qv::PrinterDetails details = last;
    const uint64_t left = readings - i;  // steps before the last reading
    details.readTime = end - left * kStep;
    details.pageCount = *last.pageCount - pagesBefore * left / readings;
    for (qv::SupplyDetails& s : details.supplies) {
      if (!s.level || !s.capacity || *s.capacity <= 0 || *s.level < 0) continue;
      const double startUnits = startLevel / 100.0 * *s.capacity;
      const double units = *s.level + (startUnits - *s.level) * static_cast<double>(left) /
                                          static_cast<double>(readings);
      s.level = static_cast<int32_t>(units + 0.5);
    }
    if (store.Load(printer.c_str(), kept) != qv::HistoryLoad::kFound) kept = qv::PrinterHistory{};
    if (!qv::UpdateHistory(kept, qv::ReadingFromDetails(details)).Changed()) continue;
    if (store.Store(printer.c_str(), kept) != qv::HistoryWrite::kWritten)
      return Fail("the history could not be written");
    ++writes;
  }
  size_t samples = 0;
  for (const qv::SupplyHistory& s : kept.supplies) samples += s.samples.size();
  std::printf("readings %llu writes %zu samples %zu\n",
              static_cast<unsigned long long>(readings + 1), writes, samples);
  return samples != 0 ? 0 : Fail("no supply with a level: nothing kept");
}
