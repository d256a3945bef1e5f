#include "platform/win32/win32_platform.h"

// Each backend joins the aggregate once its header is in the tree; until
// then its facility stays null.
#include "platform/win32/win32_kernel.h"
#if __has_include("platform/win32/win32_registry.h")
#include "platform/win32/win32_registry.h"
#define QV_HAVE_WIN32_REGISTRY 1
#endif
#if __has_include("platform/win32/win32_service_manager.h")
#include "platform/win32/win32_service_manager.h"
#define QV_HAVE_WIN32_SERVICE_MANAGER 1
#endif
#if __has_include("platform/win32/win32_event_log.h")
#include "platform/win32/win32_event_log.h"
#define QV_HAVE_WIN32_EVENT_LOG 1
#endif
#if __has_include("platform/win32/win32_spooler.h")
#include "platform/win32/win32_spooler.h"
#define QV_HAVE_WIN32_SPOOLER 1
#endif
#if __has_include("platform/win32/win32_printer_notifications.h")
#include "platform/win32/win32_printer_notifications.h"
#define QV_HAVE_WIN32_PRINTER_NOTIFICATIONS 1
#endif
#if __has_include("platform/win32/win32_window_manager.h")
#include "platform/win32/win32_window_manager.h"
#define QV_HAVE_WIN32_WINDOW_MANAGER 1
#endif
#if __has_include("platform/win32/win32_security.h")
#include "platform/win32/win32_security.h"
#define QV_HAVE_WIN32_SECURITY 1
#endif

namespace qv {

struct Win32Platform::Backends {
  Win32Kernel kernel;
#ifdef QV_HAVE_WIN32_REGISTRY
  Win32Registry registry;
#endif
#ifdef QV_HAVE_WIN32_SERVICE_MANAGER
  Win32ServiceManager services;
#endif
#ifdef QV_HAVE_WIN32_EVENT_LOG
  Win32EventLog eventLog;
#endif
#ifdef QV_HAVE_WIN32_SPOOLER
  Win32Spooler spooler;
#endif
#ifdef QV_HAVE_WIN32_PRINTER_NOTIFICATIONS
  Win32PrinterNotifications notifications;
#endif
#ifdef QV_HAVE_WIN32_WINDOW_MANAGER
  Win32WindowManager windows;
#endif
#ifdef QV_HAVE_WIN32_SECURITY
  Win32Security security;
#endif
};

Win32Platform::Win32Platform() : m_backends(std::make_unique<Backends>()) {
  m_platform.kernel = &m_backends->kernel;
#ifdef QV_HAVE_WIN32_REGISTRY
  m_platform.registry = &m_backends->registry;
#endif
#ifdef QV_HAVE_WIN32_SERVICE_MANAGER
  m_platform.services = &m_backends->services;
#endif
#ifdef QV_HAVE_WIN32_EVENT_LOG
  m_platform.eventLog = &m_backends->eventLog;
#endif
#ifdef QV_HAVE_WIN32_SPOOLER
  m_platform.spooler = &m_backends->spooler;
#endif
#ifdef QV_HAVE_WIN32_PRINTER_NOTIFICATIONS
  m_platform.notifications = &m_backends->notifications;
#endif
#ifdef QV_HAVE_WIN32_WINDOW_MANAGER
  m_platform.windows = &m_backends->windows;
#endif
#ifdef QV_HAVE_WIN32_SECURITY
  m_platform.security = &m_backends->security;
#endif
}

Win32Platform::~Win32Platform() = default;

std::unique_ptr<Win32Platform> CreateWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace qv
