#pragma once
// One small move-only owner per handle kind. A kind is described by a traits
// type:
//   struct Traits {
//     using Handle = ...;            // the handle type
//     using Owner = ...;             // the platform interface that closes it
//     static Handle Null();          // the "no handle" value
//     static void Close(Owner&, Handle);
//   };
// Closing never changes what the failing operation reported: every
// operation here returns its status, nothing reads a thread's last error
// after an owner closed its handle.
#include <utility>

namespace qv {

template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;
  using Owner = typename Traits::Owner;

  explicit ScopedHandle(Owner& owner) : m_owner(&owner), m_handle(Traits::Null()) {}
  ScopedHandle(Owner& owner, Handle handle) : m_owner(&owner), m_handle(handle) {}
  ~ScopedHandle() { reset(); }

  ScopedHandle(ScopedHandle&& other) noexcept
      : m_owner(other.m_owner), m_handle(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      m_owner = other.m_owner;
      m_handle = other.release();
    }
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Handle get() const { return m_handle; }
  explicit operator bool() const { return m_handle != Traits::Null(); }

  // Gives up ownership without closing.
  Handle release() {
    Handle h = m_handle;
    m_handle = Traits::Null();
    return h;
  }

  void reset(Handle handle = Traits::Null()) {
    if (m_handle != Traits::Null()) Traits::Close(*m_owner, m_handle);
    m_handle = handle;
  }

  // For out-parameters: closes what is held and hands out the slot.
  Handle* put() {
    reset();
    return &m_handle;
  }

 private:
  Owner* m_owner;
  Handle m_handle;
};

// A one-off clean-up on scope exit; release() cancels it.
template <typename F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : m_f(std::move(f)) {}
  ~ScopeGuard() {
    if (m_active) m_f();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  void release() { m_active = false; }

 private:
  F m_f;
  bool m_active = true;
};

}  // namespace qv
