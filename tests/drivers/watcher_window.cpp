// A helper for the watcher's end-to-end test under Windows:
//   listen SECONDS COUNT [visible]  a top-level window of the user-interface
//       program's class; prints "ready", then one line "<name> <wParam>
//       <lParam>" (hex) per registered watcher message it receives; exits 0
//       after COUNT messages (or, with COUNT 0, when the time is up), 2 when
//       the time runs out first.
//   send  runs two change cycles over a scripted spooler and the real
//       window manager and registry: a printer's rename and deletion, then
//       the server's addition; the cycles broadcast what they found.
//   waitmutex SECONDS  exits 0 once the watcher's mutex exists, 1 if it
//       never does.
#include <windows.h>
// The window manager's operations share their names with user32's macros.
#undef PostMessage
#undef FindWindow
#undef RegisterWindowMessage

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/fake/fake_printer_notifications.h"
#include "platform/fake/fake_spooler.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_window_manager.h"
#include "watcher/change_cycle.h"
#include "watcher/watcher_main.h"

namespace {

const wchar_t* const kNames[] = {L"qvkPrinterNameChange", L"qvkDeletePrinter", L"qvkAddPrinter"};
UINT g_ids[3];
int g_wanted = 0;
int g_received = 0;

LRESULT CALLBACK ListenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  for (int i = 0; i < 3; ++i) {
    if (message == g_ids[i]) {
      std::printf("%ls %llx %llx\n", kNames[i], static_cast<unsigned long long>(wParam),
                  static_cast<unsigned long long>(lParam));
      std::fflush(stdout);
      if (++g_received == g_wanted) ::PostQuitMessage(0);
      return 0;
    }
  }
  if (message == WM_TIMER) {
    ::PostQuitMessage(g_wanted == 0 ? 0 : 2);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int Listen(int seconds, int count, bool visible) {
  g_wanted = count;
  for (int i = 0; i < 3; ++i) g_ids[i] = ::RegisterWindowMessageW(kNames[i]);
  WNDCLASSW cls{};
  cls.lpfnWndProc = ListenProc;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.lpszClassName = L"qvSMClsTLL";
  if (::RegisterClassW(&cls) == 0) {
    std::fprintf(stderr, "RegisterClassW failed: %lu\n", ::GetLastError());
    return 3;
  }
  HWND window = ::CreateWindowExW(0, L"qvSMClsTLL", L"watcher test window", WS_OVERLAPPEDWINDOW, 0,
                                  0, 200, 100, nullptr, nullptr, cls.hInstance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "CreateWindowExW failed: %lu\n", ::GetLastError());
    return 3;
  }
  if (visible) ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::SetTimer(window, 1, static_cast<UINT>(seconds) * 1000u, nullptr);
  std::printf("ready%s\n", ::IsWindowVisible(window) ? " visible" : "");
  std::fflush(stdout);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::DestroyWindow(window);
  return static_cast<int>(msg.wParam);
}

int Send() {
  qv::Win32Registry registry;
  qv::Win32WindowManager windows;
  qv::FakeSpooler spooler;
  qv::FakePrinterNotifications notifications(spooler);
  qv::PrinterInfo printer;
  printer.printerName = u"qv e2e printer";
  printer.driverName = u"Generic Text Only";
  if (!spooler.AddPrinter(printer)) return 3;

  using Entry = qv::FakePrinterNotifications::Entry;
  auto block = [](std::u16string_view name) {
    return std::vector<Entry>{
        qv::FakePrinterNotifications::WordEntry(qv::kNotifyFieldStatus, 0),
        qv::FakePrinterNotifications::TextEntry(qv::kNotifyFieldPrinterName, name),
        qv::FakePrinterNotifications::WordEntry(qv::kNotifyFieldCJobs, 0)};
  };
  qv::ChangeCycle cycle(registry, spooler, notifications, windows);

  notifications.SignalPrinter(
      u"qv e2e printer",
      {qv::kPrinterChangeSetPrinter | qv::kPrinterChangeDeletePrinter, block(u"qv e2e renamed")});
  cycle.RunChangeCycle();
  notifications.SignalServer({qv::kPrinterChangeAddPrinter, block(u"qv e2e added")});
  cycle.RunChangeCycle();
  return notifications.FindNextCount() == 2 && spooler.OpenHandleCount() == 0 ? 0 : 4;
}

int WaitMutex(int seconds) {
  const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000u;
  do {
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"qvSMWatcher");
    if (mutex != nullptr) {
      ::CloseHandle(mutex);
      return 0;
    }
    ::Sleep(50);
  } while (static_cast<LONG>(deadline - ::GetTickCount()) > 0);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wcscmp(argv[1], L"listen") == 0) {
    const bool visible = argc >= 5 && std::wcscmp(argv[4], L"visible") == 0;
    return Listen(_wtoi(argv[2]), _wtoi(argv[3]), visible);
  }
  if (argc >= 2 && std::wcscmp(argv[1], L"send") == 0) return Send();
  if (argc >= 3 && std::wcscmp(argv[1], L"waitmutex") == 0) return WaitMutex(_wtoi(argv[2]));
  std::fprintf(
      stderr,
      "usage: qv_watcher_window listen SECONDS COUNT [visible] | send | waitmutex SECONDS\n");
  return 64;
}
