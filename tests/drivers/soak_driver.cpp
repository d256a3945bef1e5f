// The load that the soak and crash scripts put on a running service, from a
// process of its own, as the user-interface program and administrators
// would: queue commands of every kind, community names as control codes,
// printers added, deleted and renamed, "QueueStatus" requests; and the
// readings the scripts check: the status database, the service's handles
// and memory, a stop against its wait hints. One line of figures per mode.
//
//   qv_soak_driver queue COUNT            commands of every kind, then waits
//                                         until each is consumed
//   qv_soak_driver community COUNT SEED   names of varied lengths; waits for
//                                         the last whole one to be stored
//   qv_soak_driver printers SECONDS PERIOD_MS SEED
//   qv_soak_driver post COUNT PREFIX      commands as fast as they go
//   qv_soak_driver noautorun TAG          a Run entry and its NoAutoRun
//   qv_soak_driver served TAG             0 when TAG's command was acted on
//   qv_soak_driver count PREFIX           queue values whose names start so
//   qv_soak_driver burst TAG COUNT        COUNT commands, then noautorun TAG
//   qv_soak_driver killed TAG             records and TAG's command after a kill
//   qv_soak_driver restart OLDPID TAG     starts the service, waits for a new
//                                         process running and TAG's queue served
//   qv_soak_driver aim TAG ENTRIES        kills the service inside its work on
//                                         a NoAutoRun of ENTRIES matches
//   qv_soak_driver stopkill TAG           stops the service and kills it
//                                         between "Quit" and the worker's end
//   qv_soak_driver records [EXPECT]       the status database against the
//                                         supported network and USB printers,
//                                         and their pending watch requests;
//                                         with EXPECT, a file of "name port
//                                         code" lines, each listed printer's
//                                         own reader code by name and port
//   qv_soak_driver stats                  the service's process, handles,
//                                         memory and state
//   qv_soak_driver stop                   stops the service, checks the hints
//   qv_soak_driver spooler PASSES         a pass's spooler calls, repeated here,
//                                         with this process's memory growth
#include <windows.h>
#include <winspool.h>
#include <psapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/community_name_wire.h"
#include "common/registry_paths.h"
#include "common/status_record_layout.h"
#include "shared/model_match.h"

namespace {

using std::wstring;

const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

const wstring kProduct = W(qv::kProductKeyPath);
const wstring kQueue = W(qv::kMessageQueuePath);
const wstring kDatabase = W(qv::kStatusDatabasePath);
const wstring kPrintersKey = W(qv::kPrintersKeyPath);
const wstring kSpoolerPrinters = L"System\\CurrentControlSet\\Control\\Print\\Printers";
const wstring kRun64 = W(qv::kRunKeyWow64Path);
const wstring kRun = W(qv::kRunKeyPath);
// Programs in the service's own folder are trusted for "NoAutoRun"; this
// one is not.
const wstring kTrusted = L"C:\\qv\\";
const wstring kUntrusted = L"C:\\Elsewhere\\";

bool SetValue(const wstring& key, const wstring& name, DWORD type, const void* data, DWORD size) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LONG r = RegSetValueExW(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

bool SetString(const wstring& key, const wstring& name, const wstring& text) {
  return SetValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

bool ValueExists(const wstring& key, const wstring& name) {
  return RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS;
}

wstring ReadString(const wstring& key, const wstring& name) {
  wchar_t buffer[512] = {};
  DWORD size = sizeof buffer - 2;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS)
    return L"";
  return buffer;
}

// Value names of a key, with their types and sizes.
struct Value {
  wstring name;
  DWORD type;
  DWORD size;
};
std::vector<Value> Values(const wstring& key) {
  std::vector<Value> values;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD chars = 16384, type = 0, size = 0;
    if (RegEnumValueW(k, i, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    values.push_back({wstring(name, chars), type, size});
  }
  RegCloseKey(k);
  return values;
}

std::vector<wstring> Subkeys(const wstring& key) {
  std::vector<wstring> names;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, chars);
  }
  RegCloseKey(k);
  return names;
}

// Polls until the value is gone; false at the deadline.
bool AwaitGone(const wstring& key, const wstring& name, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (ValueExists(key, name)) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
  return true;
}

std::string Narrow(const wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// --- queue --------------------------------------------------------------------
int Queue(int count) {
  int sent = 0, distinct = 0, reused = 0, matching = 0, nonMatching = 0, big = 0, late = 0;
  std::vector<wstring> removable, keepers, distinctNames;
  const DWORD pid = GetCurrentProcessId();
  (void)SetValue(kQueue, W(qv::kTlwProcIdCommand), REG_DWORD, &pid, sizeof pid);
  for (int i = 0; i < count; ++i) {
    const wstring n = std::to_wstring(i);
    switch (i % 8) {
      case 0:
      case 1:
      case 2: {  // commands the worker only deletes, distinct names
        wstring name = (i % 3 == 0) ? L"sOaKcMd" + n : L"SoakCmd" + n;
        if (i % 40 == 1) name += wstring(200, L'x');
        const DWORD word = i;
        if (i % 2)
          (void)SetValue(kQueue, name, REG_DWORD, &word, sizeof word);
        else
          (void)SetString(kQueue, name, L"data " + n);
        distinctNames.push_back(name);
        ++distinct;
        break;
      }
      case 3:
      case 7: {  // one name used again and again: each waits for its forerunner
        const wstring name = (i % 8 == 3) ? wstring(W(qv::kAutoRunCommand)) : wstring(L"");
        late += !AwaitGone(kQueue, name, 10000);
        if (i % 200 == 7) {  // over 1 MiB: deleted unread, even as "Quit"
          late += !AwaitGone(kQueue, L"Quit", 10000);
          std::vector<BYTE> block(1048576 + 16, 0x51);
          (void)SetValue(kQueue, L"Quit", REG_BINARY, block.data(),
                         static_cast<DWORD>(block.size()));
          ++big;
        } else {
          (void)SetString(kQueue, name, L"x");
        }
        ++reused;
        break;
      }
      case 4:
      case 5: {  // NoAutoRun, matching an entry in a trusted folder or not
        const bool trusted = i % 8 == 4;
        const wstring program = (trusted ? kTrusted : kUntrusted) + L"soak" + n + L".exe";
        const wstring entry = (trusted ? L"SoakUi" : L"SoakKeep") + n;
        (void)SetString(i % 16 < 8 ? kRun64 : kRun, entry, L"\"" + program + L"\" /min");
        (trusted ? removable : keepers).push_back(entry);
        late += !AwaitGone(kQueue, W(qv::kNoAutoRunCommand), 10000);
        (void)SetString(kQueue, W(qv::kNoAutoRunCommand), program);
        (trusted ? matching : nonMatching) += 1;
        break;
      }
      default: {  // an unknown command in another case, binary data
        const wstring name = L"SOAKBIN" + n;
        const BYTE bytes[3] = {1, 2, 3};
        (void)SetValue(kQueue, name, REG_BINARY, bytes, sizeof bytes);
        distinctNames.push_back(name);
        ++distinct;
      }
    }
    ++sent;
  }
  // Everything consumed but the process id, which stays.
  const ULONGLONG deadline = GetTickCount64() + 30000;
  std::vector<Value> left;
  do {
    left = Values(kQueue);
    if (left.size() == 1 && left[0].name == W(qv::kTlwProcIdCommand)) break;
    Sleep(20);
  } while (GetTickCount64() < deadline);
  int remaining = 0;
  for (const Value& v : left) remaining += v.name != W(qv::kTlwProcIdCommand);
  int removed = 0, kept = 0;
  for (const wstring& e : removable) removed += !ValueExists(kRun64, e) && !ValueExists(kRun, e);
  for (const wstring& e : keepers) kept += ValueExists(kRun64, e) || ValueExists(kRun, e);
  const bool tlw = ValueExists(kQueue, W(qv::kTlwProcIdCommand));
  std::printf(
      "queue sent %d consumed %d remaining %d distinct %d reused %d big %d "
      "noautorun-matching %d removed %d noautorun-other %d kept %d tlwprocid-kept %d "
      "late %d\n",
      sent, sent - remaining, remaining, distinct, reused, big, matching, removed, nonMatching,
      kept, tlw ? 1 : 0, late);
  return remaining == 0 && removed == matching && kept == nonMatching && tlw && late == 0 ? 0 : 1;
}

// --- community ------------------------------------------------------------------
bool Control(SC_HANDLE service, DWORD code, int* sent) {
  SERVICE_STATUS status;
  ++*sent;
  return ControlService(service, code, &status) != 0;
}

int Community(int count, unsigned seed) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager ? OpenServiceW(manager, L"qvNADB", SERVICE_USER_DEFINED_CONTROL) : nullptr;
  if (!service) {
    std::printf("community: the service cannot be opened (%lu)\n", GetLastError());
    return 2;
  }
  std::mt19937 random(seed);
  int codes = 0, failed = 0, whole = 0, tooLong = 0, wrong = 0;
  // The stored name before the first whole one: whatever is there now.
  wstring last = ReadString(kProduct, W(qv::kCommunityNameValue));
  const ULONGLONG start = GetTickCount64();
  for (int i = 0; i < count; ++i) {
    // Lengths 0 to 40, most of them short (each code is a round trip
    // through the service manager): those past 31 characters are sent
    // whole and dropped. The second and third names have 31 and 32
    // characters, the edge of what fits.
    const unsigned pick = random() % 10;
    int length = static_cast<int>(pick < 7 ? random() % 9
                                           : (pick < 9 ? 9 + random() % 23 : 32 + random() % 9));
    if (i == 1) length = 31;
    if (i == 2) length = 32;
    if (i == count - 1) length = std::min(length, 31);
    std::vector<BYTE> name;
    for (int j = 0; j < length; ++j) {
      BYTE c = static_cast<BYTE>(0x20 + random() % 0x5F);
      if (random() % 8 == 0) c = static_cast<BYTE>(0xA0 + random() % 0x60);
      name.push_back(c);
    }
    name.push_back(0);
    failed += !Control(service, qv::kCommunityResetCodes, &codes);
    for (BYTE b : name) {
      failed += !Control(service, qv::kCommunityNibbleCodes | (b & 0x0F), &codes);
      failed += !Control(service, qv::kCommunityNibbleCodes | (b >> 4), &codes);
    }
    if (length <= static_cast<int>(qv::kCommunityNameMaxChars)) {
      last.assign(name.begin(), name.end() - 1);
      ++whole;
    } else {
      ++tooLong;
    }
    // Each name arrives in its turn: stored when the handler has taken its
    // last code (a fitting one), the one before it kept (one too long).
    const ULONGLONG deadline = GetTickCount64() + 5000;
    bool arrived;
    while (!(arrived = ReadString(kProduct, W(qv::kCommunityNameValue)) == last) &&
           GetTickCount64() < deadline)
      Sleep(5);
    wrong += !arrived;
  }
  const ULONGLONG elapsed = GetTickCount64() - start;
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  const bool stored = ReadString(kProduct, W(qv::kCommunityNameValue)) == last;
  std::printf(
      "community names %d fitting %d too-long %d codes %d refused %d ms %llu "
      "last-stored %s not-in-turn %d\n",
      count, whole, tooLong, codes, failed, elapsed, stored ? "yes" : "no", wrong);
  return stored && failed == 0 && wrong == 0 ? 0 : 1;
}

// --- printers ---------------------------------------------------------------------
struct Printer {
  wstring name, port, driver;
};

bool AddPrinter(const Printer& p) {
  const wstring key = kSpoolerPrinters + L"\\" + p.name;
  const DWORD zero = 0;
  return SetString(key, L"Port", p.port) && SetString(key, L"Printer Driver", p.driver) &&
         SetString(key, L"Print Processor", L"WinPrint") && SetString(key, L"Datatype", L"RAW") &&
         SetValue(key, L"Attributes", REG_DWORD, &zero, 4) &&
         SetValue(key, L"Status", REG_DWORD, &zero, 4) && SetString(key, L"Name", p.name);
}

bool DeletePrinter(const wstring& name) {
  return SHDeleteKeyW(HKEY_LOCAL_MACHINE, (kSpoolerPrinters + L"\\" + name).c_str()) ==
         ERROR_SUCCESS;
}

Printer ReadPrinter(const wstring& name) {
  const wstring key = kSpoolerPrinters + L"\\" + name;
  return {name, ReadString(key, L"Port"), ReadString(key, L"Printer Driver")};
}

int Printers(int seconds, int periodMs, unsigned seed) {
  std::mt19937 random(seed);
  int added = 0, deleted = 0, renamed = 0, watched = 0, serial = 0;
  const wchar_t* drivers[] = {L"Quenvar Lindwell 7260N", L"Quenvar Brightmoor 5120",
                              L"quenvar lindwell 5180b", L"Other Vendor LaserPrinter"};
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (GetTickCount64() < end) {
    std::vector<wstring> soak;
    for (const wstring& name : Subkeys(kSpoolerPrinters))
      if (name.rfind(L"Soak", 0) == 0) soak.push_back(name);
    const unsigned op = random() % 3;
    if (op == 0 || soak.size() < 4) {
      const int n = ++serial;
      const wchar_t* port = n % 3 == 0 ? L"USB001" : (n % 3 == 1 ? L"IP_10.0.1.1" : L"LPT1:");
      added += AddPrinter({L"SoakNew" + std::to_wstring(n), port, drivers[n % 4]});
    } else if (op == 1) {
      deleted += DeletePrinter(soak[random() % soak.size()]);
    } else {
      Printer p = ReadPrinter(soak[random() % soak.size()]);
      const wstring old = p.name;
      p.name = L"SoakRenamed" + std::to_wstring(++serial);
      if (AddPrinter(p) && DeletePrinter(old)) ++renamed;
    }
    // A watch request for a printer that exists.
    std::vector<wstring> all = Subkeys(kSpoolerPrinters);
    if (!all.empty()) {
      const DWORD one = 1;
      watched += SetValue(kPrintersKey + L"\\" + all[random() % all.size()],
                          W(qv::kQueueStatusValue), REG_DWORD, &one, 4);
    }
    Sleep(static_cast<DWORD>(periodMs));
  }
  std::printf("printers added %d deleted %d renamed %d queuestatus %d\n", added, deleted, renamed,
              watched);
  return 0;
}

// --- post / noautorun / served (crash test) ------------------------------------------
int Post(int count, const wstring& prefix) {
  int written = 0;
  for (int i = 0; i < count; ++i) written += SetString(kQueue, prefix + std::to_wstring(i), L"x");
  std::printf("posted %d\n", written);
  return written == count ? 0 : 1;
}

int NoAutoRun(const wstring& tag) {
  const wstring program = kTrusted + L"crash" + tag + L".exe";
  const bool ok = SetString(kRun64, L"CrashUi" + tag, L"\"" + program + L"\" /min") &&
                  SetString(kQueue, W(qv::kNoAutoRunCommand), program);
  return ok ? 0 : 1;
}

// Not lost: while the command is in the queue its entry may be there; once
// the command is gone its entry must be gone. Prints pending, served or lost.
const char* ServedState(const wstring& tag) {
  const wstring program = kTrusted + L"crash" + tag + L".exe";
  const bool queued = ReadString(kQueue, W(qv::kNoAutoRunCommand)) == program;
  // The burst's one entry, or the many of an aimed kill.
  bool entry =
      ValueExists(kRun64, L"CrashUi" + tag) || ValueExists(kRun, L"CrashUi" + tag + L"_tail");
  for (const Value& v : Values(kRun64))
    entry = entry || v.name.rfind(L"CrashUi" + tag + L"_", 0) == 0;
  return queued ? "pending" : (entry ? "lost" : "served");
}

int Served(const wstring& tag) {
  const std::string state = ServedState(tag);
  std::printf("%s\n", state.c_str());
  return state == "served" ? 0 : (state == "pending" ? 2 : 1);
}

int CountPrefix(const wstring& prefix) {
  int count = 0;
  for (const Value& v : Values(kQueue)) count += v.name.rfind(prefix, 0) == 0;
  return count;
}

int Count(const wstring& prefix) {
  std::printf("%d\n", CountPrefix(prefix));
  return 0;
}

// Records that are not 108 bytes of REG_BINARY.
int WrongRecords() {
  int wrong = 0;
  for (const Value& v : Values(kDatabase))
    wrong += v.type != REG_BINARY || v.size != qv::kStatusRecordSize;
  return wrong;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status);
SC_HANDLE OpenService(DWORD access, SC_HANDLE* manager);

// --- crash rounds ----------------------------------------------------------------------
// Queue work for the kill to land in: a burst of commands, then a start-up
// entry with its NoAutoRun.
int Burst(const wstring& tag, int count) {
  // Commands first: the worker meets them (in Wine's alphabetical order)
  // before the NoAutoRun, which then waits behind them.
  if (Post(count, L"Crash" + tag + L"_") != 0) return 1;
  return NoAutoRun(tag);
}

// Right after the kill, with no service running: the database and the
// queue as the kill left them.
int Killed(const wstring& tag) {
  const int wrong = WrongRecords();
  const std::string state = ServedState(tag);
  std::printf("not-108-bytes %d noautorun %s\n", wrong, state.c_str());
  return wrong == 0 && state != "lost" ? 0 : 1;
}

// Starts the service again and waits for a new process to reach running,
// then for its worker to serve what the old one left.
int Restart(DWORD oldPid, const wstring& tag) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager ? OpenServiceW(manager, L"qvNADB", SERVICE_START | SERVICE_QUERY_STATUS) : nullptr;
  if (!service) return 2;
  const ULONGLONG start = GetTickCount64();
  const BOOL started = StartServiceW(service, 0, nullptr);
  const DWORD startError = started ? 0 : GetLastError();
  SERVICE_STATUS_PROCESS status = {};
  bool running = false;
  while (GetTickCount64() - start < 60000) {
    if (QueryStatus(service, &status) && status.dwProcessId != oldPid &&
        status.dwCurrentState == SERVICE_RUNNING) {
      running = true;
      break;
    }
    Sleep(20);
  }
  const ULONGLONG runningMs = GetTickCount64() - start;
  std::string state = ServedState(tag);
  int left = CountPrefix(L"Crash" + tag + L"_");
  while (running && (state != "served" || left != 0) && GetTickCount64() - start < 90000) {
    Sleep(20);
    state = ServedState(tag);
    left = CountPrefix(L"Crash" + tag + L"_");
  }
  std::printf("pid %lu running %s running-ms %llu start-error %lu noautorun %s left %d\n",
              status.dwProcessId, running ? "yes" : "no", runningMs, startError, state.c_str(),
              left);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return running && state == "served" && left == 0 ? 0 : 1;
}

// --- aimed kills (crash test) -----------------------------------------------------------
DWORD ServicePid() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, L"qvNADB", SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS_PROCESS status = {};
  const bool ok = service && QueryStatus(service, &status);
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return ok ? status.dwProcessId : 0;
}

// Ends the service's process at once, as a crash would, and waits until
// it is gone.
bool KillService(HANDLE process) {
  return TerminateProcess(process, 9) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
}

wstring Numbered(const wstring& prefix, int i) {
  wchar_t digits[16];
  std::swprintf(digits, 16, L"%05d", i);
  return prefix + digits;
}

// Start-up entries that one NoAutoRun removes: ENTRIES in the Wow6432Node
// Run key (met first, one after another), one more in the other Run key
// (met last). Their names sort before the fillers'.
struct Matches {
  wstring program;
  std::vector<std::pair<wstring, wstring>> entries;  // key, name
  int Left() const {
    int n = 0;
    for (const auto& [key, name] : entries) n += ValueExists(key, name);
    return n;
  }
};

Matches WriteMatches(const wstring& tag, int count) {
  Matches m;
  m.program = kTrusted + L"crash" + tag + L".exe";
  for (int i = 0; i < count; ++i)
    m.entries.emplace_back(kRun64, Numbered(L"CrashUi" + tag + L"_", i));
  m.entries.emplace_back(kRun, L"CrashUi" + tag + L"_tail");
  for (const auto& [key, name] : m.entries)
    (void)SetString(key, name, L"\"" + m.program + L"\" /min");
  return m;
}

// The kill lands inside the worker's work on the command: the first entry
// is gone and the command is still queued. Checked all along: once the
// command is gone, every entry it matches is gone.
int Aim(const wstring& tag, int count) {
  const DWORD pid = ServicePid();
  HANDLE process = pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr;
  if (!process) {
    std::printf("aim: no service process (%lu)\n", GetLastError());
    return 2;
  }
  const Matches m = WriteMatches(tag, count);
  const wstring& first = m.entries.front().second;
  (void)SetString(kQueue, W(qv::kNoAutoRunCommand), m.program);
  const wstring noAutoRun = W(qv::kNoAutoRunCommand);
  const ULONGLONG deadline = GetTickCount64() + 30000;
  bool killed = false, early = false;
  int polls = 0;
  while (GetTickCount64() < deadline) {
    ++polls;
    const bool queued = ReadString(kQueue, noAutoRun) == m.program;
    if (!queued) {
      early = m.Left() != 0;  // gone before its work was done
      break;
    }
    if (!ValueExists(kRun64, first)) {
      killed = KillService(process);
      break;
    }
  }
  CloseHandle(process);
  const bool queued = ReadString(kQueue, noAutoRun) == m.program;
  const int left = m.Left();
  const bool lost = early || (!queued && left != 0);
  const char* window = !killed ? "none" : (queued && left > 0 ? "inside" : "after");
  std::printf("aim killed %s window %s queued %s entries-left %d/%zu polls %d lost %s\n",
              killed ? "yes" : "no", window, queued ? "yes" : "no", left, m.entries.size(), polls,
              lost ? "yes" : "no");
  return lost ? 1 : 0;
}

// Busy values kept ahead of the worker while the stop is asked: more than
// it gets through while a loaded machine leaves the driver unscheduled.
constexpr int kStopKillBacklog = 4000;

// Keeps the worker busy with a queue of values that sort before "Quit",
// asks the service to stop, and kills it as soon as the stop sequence has
// posted "Quit": the worker has not met it yet, so it has not ended. The
// NoAutoRun among the busy values is checked as in Aim.
int StopKill(const wstring& tag) {
  const DWORD pid = ServicePid();
  HANDLE process = pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr;
  SC_HANDLE manager;
  SC_HANDLE service = OpenService(SERVICE_STOP, &manager);
  if (!process || !service) {
    std::printf("stopkill: no service process (%lu)\n", GetLastError());
    return 2;
  }
  const Matches m = WriteMatches(tag, 20);
  const wstring busy = L"Busy" + tag + L"_";
  // Values with some data, so that each takes the worker a moment.
  const std::vector<BYTE> data(1024, 0x42);
  int posted = 0;
  auto topUp = [&] {
    for (int i = 0; i < 100; ++i)
      (void)SetValue(kQueue, Numbered(busy, posted++), REG_BINARY, data.data(),
                     static_cast<DWORD>(data.size()));
  };
  // A backlog the worker cannot finish between two of the loop's looks,
  // however the machine schedules the two processes: a worker that ran dry
  // would take the "Quit" the moment it came, before any look could see it.
  for (int i = 0; i < kStopKillBacklog / 100; ++i) topUp();
  (void)SetString(kQueue, W(qv::kNoAutoRunCommand), m.program);
  SERVICE_STATUS plain;
  const bool asked = ControlService(service, SERVICE_CONTROL_STOP, &plain) != 0;
  const wstring quit = W(qv::kQuitCommand);
  const ULONGLONG start = GetTickCount64();
  bool killed = false, early = false, served = false;
  int polls = 0;
  while (asked && GetTickCount64() - start < 30000) {
    ++polls;
    if (ValueExists(kQueue, quit)) {
      killed = KillService(process);
      break;
    }
    if (polls % 4 != 0) continue;
    // Now and then: the NoAutoRun not lost, and values the worker has not
    // reached yet kept ahead of it.
    if (!served && ReadString(kQueue, W(qv::kNoAutoRunCommand)) != m.program) {
      served = true;
      early = m.Left() != 0;
    }
    if (!ValueExists(kQueue, Numbered(busy, posted - kStopKillBacklog + 100))) topUp();
  }
  const ULONGLONG ms = GetTickCount64() - start;
  CloseHandle(process);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  const bool quitLeft = ValueExists(kQueue, quit);
  const bool queued = ReadString(kQueue, W(qv::kNoAutoRunCommand)) == m.program;
  const bool lost = early || (!queued && m.Left() != 0);
  std::printf("stopkill killed %s window %s after-ms %llu polls %d busy-posted %d lost %s\n",
              killed ? "yes" : "no", killed && quitLeft ? "stop" : "none", ms, polls, posted,
              lost ? "yes" : "no");
  return lost || !asked ? 1 : 0;
}

// --- records ------------------------------------------------------------------------
// The status code byte of a stored record; -1 when there is none of 108
// bytes.
int StoredCode(const wstring& key, const wstring& name) {
  BYTE record[qv::kStatusRecordSize + 1];
  DWORD size = sizeof record, type = 0;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
  const LONG got = RegQueryValueExW(k, name.c_str(), nullptr, &type, record, &size);
  RegCloseKey(k);
  return got == ERROR_SUCCESS && type == REG_BINARY && size == qv::kStatusRecordSize
             ? record[qv::kStatusCodeOffset]
             : -1;
}

// Each printer listed in the file ("name port code" per line, the code in
// hex) that still exists has its own reader's code stored under its name
// and under its port's name. Returns how many records differ; -1 when the
// file cannot be read.
int OwnCodesWrong(const wchar_t* file, std::string* wrongNames) {
  FILE* in = _wfopen(file, L"r");
  if (!in) return -1;
  const std::vector<wstring> existing = Subkeys(kSpoolerPrinters);
  char name[256], port[256];
  unsigned code = 0;
  int wrong = 0;
  while (std::fscanf(in, "%255s %255s %x", name, port, &code) == 3) {
    const wstring printer(name, name + std::strlen(name));
    const wstring portName(port, port + std::strlen(port));
    if (std::find(existing.begin(), existing.end(), printer) == existing.end()) continue;
    const int byName = StoredCode(kDatabase, printer);
    const int byPort = StoredCode(W(qv::kStatusDatabasePortPath), portName);
    if (byName != static_cast<int>(code) || byPort != static_cast<int>(code)) {
      ++wrong;
      *wrongNames +=
          " " + std::string(name) + "=" + std::to_string(byName) + "/" + std::to_string(byPort);
    }
  }
  std::fclose(in);
  return wrong;
}

int Records(const wchar_t* expectFile) {
  std::set<wstring> expected;
  for (const wstring& name : Subkeys(kSpoolerPrinters)) {
    const Printer p = ReadPrinter(name);
    const bool kindOk = p.port.rfind(L"IP_", 0) == 0 || p.port.rfind(L"USB", 0) == 0;
    if (kindOk && qv::IsSupportedModel(reinterpret_cast<const char16_t*>(p.driver.c_str())))
      expected.insert(name);
  }
  std::set<wstring> stored;
  int wrongSize = 0;
  for (const Value& v : Values(kDatabase)) {
    stored.insert(v.name);
    wrongSize += v.type != REG_BINARY || v.size != qv::kStatusRecordSize;
  }
  std::vector<wstring> missing, extra;
  std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                      std::back_inserter(missing));
  std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  // Watch requests of these printers are consumed by the pass.
  int pending = 0;
  for (const wstring& name : expected) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (kPrintersKey + L"\\" + name).c_str(),
                     W(qv::kQueueStatusValue), RRF_RT_REG_DWORD, nullptr, &value,
                     &size) == ERROR_SUCCESS)
      pending += value != 0;
  }
  std::string wrongNames;
  const int wrongCodes = expectFile ? OwnCodesWrong(expectFile, &wrongNames) : 0;
  std::printf(
      "records %zu expected %zu missing %zu extra %zu not-108-bytes %d "
      "queuestatus-pending %d not-own-code %d",
      stored.size(), expected.size(), missing.size(), extra.size(), wrongSize, pending, wrongCodes);
  for (const wstring& m : missing) std::printf(" -%s", Narrow(m).c_str());
  for (const wstring& e : extra) std::printf(" +%s", Narrow(e).c_str());
  std::printf("%s\n", wrongNames.c_str());
  return missing.empty() && extra.empty() && wrongSize == 0 && pending == 0 && wrongCodes == 0 ? 0
                                                                                               : 1;
}

// --- stats / stop ------------------------------------------------------------------
SC_HANDLE OpenService(DWORD access, SC_HANDLE* manager) {
  *manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  return *manager ? OpenServiceW(*manager, L"qvNADB", access) : nullptr;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                              sizeof *status, &needed) != 0;
}

// The handles of one process from the system's handle list, where the
// process's own count is not kept (Wine answers 0).
bool SystemHandleCount(DWORD pid, DWORD* count) {
  struct Entry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return false;
  std::vector<BYTE> buffer(1 << 20);
  for (int attempt = 0; attempt < 6; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(16 /* SystemHandleInformation */, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      const ULONG entries = *reinterpret_cast<ULONG*>(buffer.data());
      const auto* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
      DWORD n = 0;
      for (ULONG i = 0; i < entries; ++i) n += entry[i].ownerPid == pid;
      *count = n;
      return true;
    }
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
  }
  return false;
}

int Stats() {
  SC_HANDLE manager;
  SC_HANDLE service = OpenService(SERVICE_QUERY_STATUS, &manager);
  SERVICE_STATUS_PROCESS status = {};
  if (!service || !QueryStatus(service, &status)) return 2;
  HANDLE process =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, status.dwProcessId);
  DWORD handles = 0;
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  bool h = process && GetProcessHandleCount(process, &handles) && handles != 0;
  if (!h) h = SystemHandleCount(status.dwProcessId, &handles);
  const bool m = process && GetProcessMemoryInfo(process, &memory, sizeof memory);
  // Passes so far: the network reader's calls for the soak's first network
  // printer (its own port and address).
  DWORD passes = 0, size = sizeof passes;
  (void)RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\QvTestReaders\\Net\\10.0.3.1", L"Calls",
                     RRF_RT_REG_DWORD, nullptr, &passes, &size);
  std::printf(
      "pid %lu handles %ld private %lld workingset %lld state %lu passes %lu\n", status.dwProcessId,
      h ? static_cast<long>(handles) : -1L, m ? static_cast<long long>(memory.PagefileUsage) : -1LL,
      m ? static_cast<long long>(memory.WorkingSetSize) : -1LL, status.dwCurrentState, passes);
  if (process) CloseHandle(process);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return 0;
}

// Each step of the stop must come within the wait hint that the step
// before it announced; a little is added for the polling and for Wine. The
// stop-pending reports of the control handler carry no hint (0): the pass
// under way and its pause end first, which takes at most a pass period.
constexpr ULONGLONG kPassPeriodBoundMs = 10000;
ULONGLONG Bound(DWORD hint) { return hint == 0 ? kPassPeriodBoundMs : hint + 500ull; }

int Stop() {
  SC_HANDLE manager;
  SC_HANDLE service = OpenService(SERVICE_STOP | SERVICE_QUERY_STATUS, &manager);
  if (!service) return 2;
  SERVICE_STATUS plain;
  const ULONGLONG start = GetTickCount64();
  if (!ControlService(service, SERVICE_CONTROL_STOP, &plain)) {
    std::printf("stop refused %lu\n", GetLastError());
    return 1;
  }
  SERVICE_STATUS_PROCESS status = {};
  DWORD lastCheckPoint = plain.dwCheckPoint, hint = plain.dwWaitHint, maxHint = hint;
  ULONGLONG stepStart = start;
  bool withinHints = true;
  int steps = 0;
  std::string timeline;
  for (;;) {
    if (!QueryStatus(service, &status)) break;
    const ULONGLONG now = GetTickCount64();
    if (status.dwCurrentState == SERVICE_STOPPED) {
      withinHints = withinHints && now - stepStart <= Bound(hint);
      timeline += std::to_string(hint) + ":" + std::to_string(now - stepStart) + " ";
      break;
    }
    if (status.dwCheckPoint != lastCheckPoint) {
      withinHints = withinHints && now - stepStart <= Bound(hint);
      timeline += std::to_string(hint) + ":" + std::to_string(now - stepStart) + " ";
      lastCheckPoint = status.dwCheckPoint;
      hint = status.dwWaitHint;
      maxHint = std::max(maxHint, hint);
      stepStart = now;
      ++steps;
    }
    if (now - start > 60000) break;
    Sleep(20);
  }
  const ULONGLONG total = GetTickCount64() - start;
  const bool stopped = status.dwCurrentState == SERVICE_STOPPED;
  std::printf("stop ms %llu steps %d largest-hint %lu within-hints %s stopped %s hint:ms %s\n",
              total, steps, maxHint, withinHints ? "yes" : "no", stopped ? "yes" : "no",
              timeline.c_str());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return stopped && withinHints ? 0 : 1;
}

// The spooler calls of one status pass, repeated in this process alone,
// with this process's private bytes before and after: tells growth of the
// platform's spooler from growth of the service.
long long PrivateKiB() {
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  return GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)
             ? static_cast<long long>(memory.PagefileUsage / 1024)
             : -1;
}

int SpoolerProbe(int passes) {
  auto pass = [] {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> printers(needed + 4);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, printers.data(), needed, &needed, &count))
      return;
    DWORD portsNeeded = 0, portCount = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &portsNeeded, &portCount);
    std::vector<BYTE> ports(portsNeeded + 4);
    (void)EnumPortsW(nullptr, 2, ports.data(), portsNeeded, &portsNeeded, &portCount);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(printers.data());
    for (DWORD i = 0; i < count; ++i) {
      // The pass opens only printers of supported models.
      if (!info[i].pDriverName ||
          !qv::IsSupportedModel(reinterpret_cast<const char16_t*>(info[i].pDriverName)))
        continue;
      HANDLE printer = nullptr;
      if (!OpenPrinterW(info[i].pPrinterName, &printer, nullptr)) continue;
      DWORD size = 0;
      GetPrinterW(printer, 2, nullptr, 0, &size);
      std::vector<BYTE> one(size + 4);
      (void)GetPrinterW(printer, 2, one.data(), size, &size);
      ClosePrinter(printer);
      if (info[i].pPortName && wcsncmp(info[i].pPortName, L"IP_", 3) == 0) {
        HANDLE xcv = nullptr;
        wstring name = L",XcvPort ";
        name += info[i].pPortName;
        if (OpenPrinterW(name.data(), &xcv, nullptr)) {
          wchar_t address[64];
          DWORD got = 0, status = 0;
          (void)XcvDataW(xcv, L"IPAddress", nullptr, 0, reinterpret_cast<BYTE*>(address),
                         sizeof address, &got, &status);
          ClosePrinter(xcv);
        }
      }
    }
  };
  pass();  // whatever is set up once
  const long long before = PrivateKiB();
  for (int i = 0; i < passes; ++i) pass();
  const long long after = PrivateKiB();
  std::printf("spooler passes %d private KiB %lld -> %lld (%lld bytes per pass)\n", passes, before,
              after, passes > 0 ? (after - before) * 1024 / passes : 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wstring mode = argc > 1 ? argv[1] : L"";
  auto arg = [&](int i, int fallback) { return argc > i ? _wtoi(argv[i]) : fallback; };
  if (mode == L"queue") return Queue(arg(2, 2000));
  if (mode == L"community") return Community(arg(2, 1000), static_cast<unsigned>(arg(3, 1)));
  if (mode == L"printers")
    return Printers(arg(2, 60), arg(3, 3000), static_cast<unsigned>(arg(4, 1)));
  if (mode == L"post" && argc > 3) return Post(arg(2, 100), argv[3]);
  if (mode == L"noautorun" && argc > 2) return NoAutoRun(argv[2]);
  if (mode == L"served" && argc > 2) return Served(argv[2]);
  if (mode == L"count" && argc > 2) return Count(argv[2]);
  if (mode == L"burst" && argc > 3) return Burst(argv[2], arg(3, 300));
  if (mode == L"killed" && argc > 2) return Killed(argv[2]);
  if (mode == L"restart" && argc > 3) return Restart(static_cast<DWORD>(arg(2, 0)), argv[3]);
  if (mode == L"aim" && argc > 3) return Aim(argv[2], arg(3, 200));
  if (mode == L"stopkill" && argc > 2) return StopKill(argv[2]);
  if (mode == L"records") return Records(argc > 2 ? argv[2] : nullptr);
  if (mode == L"stats") return Stats();
  if (mode == L"spooler") return SpoolerProbe(arg(2, 100));
  if (mode == L"stop") return Stop();
  std::fprintf(stderr,
               "usage: qv_soak_driver queue|community|printers|post|noautorun|served|"
               "records|stats|stop ...\n");
  return 2;
}
