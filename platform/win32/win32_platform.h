#pragma once
// The real platform: one Win32 backend object per facility, owned together.
#include <memory>

#include "platform/platform.h"

namespace qv {

class Win32Platform {
 public:
  Win32Platform();
  ~Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  // The pointers to hand to the system's constructors; valid while this
  // object lives.
  const Platform& Get() const { return m_platform; }

 private:
  struct Backends;
  std::unique_ptr<Backends> m_backends;
  Platform m_platform;
};

std::unique_ptr<Win32Platform> CreateWin32Platform();

}  // namespace qv
