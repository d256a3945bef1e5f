/*
 * Builds the set of Win32 backends and hands it out as one table of pointers. The constructor
 * creates the backends as a single heap object, then points the slots of m_platform at its
 * members, which callers reach through Get(). The pointers own nothing, so they hold only until
 * the Win32Platform is destroyed.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_event_log.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_printer_notifications.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/win32_service_manager.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_spooler.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_window_manager.h"

namespace qv {

// Members are built in this order and destroyed in reverse. A backend added here also needs its
// slot filled in the constructor.
struct Win32Platform::Backends {
  Win32Clock clock;
  Win32Sync sync;
  Win32Modules modules;
  Win32Shell shell;
  Win32Console console;
  Win32Process process;
  Win32Registry registry;
  Win32ServiceManager services;
  Win32EventLog eventLog;
  Win32Spooler spooler;
  Win32PrinterNotifications notifications;
  Win32WindowManager windows;
  Win32Security security;
};

Win32Platform::Win32Platform() : m_backends(std::make_unique<Backends>()) {
  m_platform.clock = &m_backends->clock;
  m_platform.sync = &m_backends->sync;
  m_platform.modules = &m_backends->modules;
  m_platform.shell = &m_backends->shell;
  m_platform.console = &m_backends->console;
  m_platform.process = &m_backends->process;
  m_platform.registry = &m_backends->registry;
  m_platform.services = &m_backends->services;
  m_platform.eventLog = &m_backends->eventLog;
  m_platform.spooler = &m_backends->spooler;
  m_platform.notifications = &m_backends->notifications;
  m_platform.windows = &m_backends->windows;
  m_platform.security = &m_backends->security;
}

// Defaulted here, where Backends is complete: unique_ptr cannot delete an incomplete type.
Win32Platform::~Win32Platform() = default;

std::unique_ptr<Win32Platform> CreateWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace qv
