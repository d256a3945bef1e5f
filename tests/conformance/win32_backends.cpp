// The harness in the Windows world, and the set-up of real backends that
// need more than a constructor.
// <windows.h> comes before every header of ours here: its macros rename
// calls such as RegisterWindowMessage, and an interface seen before them
// would not match the backend declared after them.
// clang-format off
#include <windows.h>

#include "tests/conformance/win32_backends.h"
// clang-format on

#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_spooler.h"
#include "platform/win32/win32_window_manager.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/process_identity.h"

namespace qv::conformance {

// Tells the harness which world it runs in and sets up the real window manager and spooler
// backends. Wine is recognised by an export of its ntdll that Windows does not have. Each Make
// function passes its scene to a helper object, RegisteredScene for registry keys or
// CreatedWindows for windows, which records what it made. That helper becomes the result's
// teardown, so its destructor undoes the set-up when the last copy goes. A set-up step that fails
// is reported as a test failure, and the factory still returns a backend.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

namespace {

// Relative to HKEY_LOCAL_MACHINE. The monitor and printer keys of a scene go below it.
constexpr char16_t kPrintKey[] = u"System\\CurrentControlSet\\Control\\Print";

// The test port monitor, beside this program.
std::u16string MonitorDllPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // wchar_t is 16 bits on Windows, so the characters can be read as char16_t. n is the length
  // without the terminator.
  std::u16string text(reinterpret_cast<const char16_t*>(path), n);
  // Keeps the directory with its backslash: "C:\t\suite.exe" has its last one at index 4, so 5
  // characters stay. Without a backslash npos + 1 wraps to 0 and the bare file name is left.
  return text.substr(0, text.find_last_of(u'\\') + 1) + u"qvtestmon.dll";
}

// Turns the status into a bool so that a fill function can chain its writes with && and stop at
// the first failure.
bool SetString(Registry& reg, RegKey key, const char16_t* name, const std::u16string& text) {
  return reg.WriteString(key, name, text) == kSuccess;
}
bool SetDword(Registry& reg, RegKey key, const char16_t* name, uint32_t value) {
  return reg.SetValue(key, name, kRegDword, &value, sizeof value) == kSuccess;
}

// The registry keys of one registered scene, removed when it goes.
class RegisteredScene {
 public:
  ~RegisteredScene() {
    // Goes in order of creation, so a monitor's key takes its ports with it and their own removals
    // then fail harmlessly. That is why the result is ignored.
    for (const auto& path : m_keys) (void)m_reg.DeleteTree(HkeyLocalMachine(), path.c_str());
  }

  // Creates the key (remembered for removal) and hands it to fill.
  template <typename Fill>
  void Create(const std::u16string& path, Fill fill) {
    ScopedKey key(m_reg);
    // Remembered before the key is created, so one whose fill fails halfway is removed as well.
    m_keys.push_back(path);
    if (m_reg.CreateKey(HkeyLocalMachine(), path.c_str(), kKeyAllAccess, nullptr, key.put(),
                        nullptr) != kSuccess) {
      ADD_FAILURE() << "could not create HKLM\\" << Narrow(path);
      return;
    }
    if (!fill(m_reg, key.get())) ADD_FAILURE() << "could not fill HKLM\\" << Narrow(path);
  }

 private:
  Win32Registry m_reg;
  std::vector<std::u16string> m_keys;
};

// The scene's windows and their classes, destroyed when it goes.
class CreatedWindows {
 public:
  ~CreatedWindows() {
    // Windows go before their classes, because a class cannot be unregistered while a window of it
    // exists. DestroyWindow works only on the thread that created the window, so the last copy of
    // the teardown has to go there.
    for (HWND window : m_windows) DestroyWindow(window);
    for (const auto& name : m_classes) UnregisterClassW(Wide(name), GetModuleHandleW(nullptr));
  }

  void Create(const std::u16string& className, bool visible) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = Wide(className);
    if (!RegisterClassW(&wc)) {
      ADD_FAILURE() << "could not register window class " << Narrow(className) << ": "
                    << GetLastError();
      return;
    }
    // Recorded as soon as it is registered, so the class is removed even when creating its window
    // fails.
    m_classes.push_back(className);
    // A popup without a parent is a top-level window. The hidden one differs just in lacking
    // WS_VISIBLE.
    HWND window = CreateWindowExW(0, Wide(className), L"", WS_POPUP | (visible ? WS_VISIBLE : 0), 0,
                                  0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) {
      ADD_FAILURE() << "could not create a window of class " << Narrow(className) << ": "
                    << GetLastError();
      return;
    }
    m_windows.push_back(window);
  }

 private:
  static const wchar_t* Wide(const std::u16string& text) {
    // Both character types are 16 bits here. The pointer is good only while the string lives
    // unchanged.
    return reinterpret_cast<const wchar_t*>(text.c_str());
  }

  std::vector<HWND> m_windows;
  std::vector<std::u16string> m_classes;
};

}  // namespace

WindowManagerUnderTest MakeWin32WindowManager(WindowScene scene) {
  auto created = std::make_shared<CreatedWindows>();
  created->Create(scene.visibleClass, true);
  created->Create(scene.hiddenClass, false);
  WindowManagerUnderTest under;
  under.windows = std::make_unique<Win32WindowManager>();
  under.scene = std::move(scene);
  // The shared_ptr<void> keeps the deleter of CreatedWindows, so the right destructor runs
  // although the type is gone.
  under.teardown = created;
  return under;
}

SpoolerUnderTest MakeWin32Spooler(SpoolerScene scene) {
  auto registered = std::make_shared<RegisteredScene>();
  const std::u16string dll = MonitorDllPath();
  const std::u16string print(kPrintKey);

  // Ports with the same monitor name share a key: two TCPMON.DLL ports and one Dynamic Print
  // Monitor port give two monitor keys, not three.
  std::map<std::u16string, std::u16string> monitorKeys;  // monitor name -> key path
  for (const auto& port : scene.ports) {
    auto it = monitorKeys.find(port.monitorName);
    if (it == monitorKeys.end()) {
      const std::u16string path = print + u"\\Monitors\\" + UniqueName(u"QvConformance");
      // Create runs the function before it returns, so capturing the loop's variables by reference
      // is fine.
      registered->Create(path, [&](Registry& reg, RegKey key) {
        return SetString(reg, key, u"Driver", dll) &&
               SetString(reg, key, u"MonitorName", port.monitorName);
      });
      it = monitorKeys.emplace(port.monitorName, path).first;
    }
    // Removed with its monitor's key (a second removal finds nothing).
    registered->Create(it->second + u"\\Ports\\" + port.name, [&](Registry& reg, RegKey key) {
      // A port without an address counts as filled with its key left empty; the missing value is
      // what tells it apart.
      return !port.address || SetString(reg, key, u"IPAddress", *port.address);
    });
  }
  for (const auto& printer : scene.printers) {
    registered->Create(print + u"\\Printers\\" + printer.printerName,
                       [&](Registry& reg, RegKey key) {
                         return SetString(reg, key, u"Name", printer.printerName) &&
                                SetString(reg, key, u"Port", printer.portName) &&
                                SetString(reg, key, u"Printer Driver", printer.driverName) &&
                                SetString(reg, key, u"Print Processor", u"WinPrint") &&
                                SetString(reg, key, u"Datatype", u"RAW") &&
                                SetDword(reg, key, u"Attributes", printer.attributes) &&
                                SetDword(reg, key, u"Status", printer.status);
                       });
  }
  SpoolerUnderTest under;
  under.spooler = std::make_unique<Win32Spooler>();
  // Moved after the loops, which read the ports and printers through references into it.
  under.scene = std::move(scene);
  under.teardown = registered;
  return under;
}

}  // namespace qv::conformance
