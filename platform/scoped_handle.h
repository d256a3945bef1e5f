#pragma once
// One small move-only owner per handle kind. A kind is described by a traits
// type:
//   struct Traits {
//     using Handle = ...;            // the handle type
//     using Owner = ...;             // the platform interface that closes it
//     static Handle Null();          // the "no handle" value the owner keeps
//     static void Close(Owner&, Handle);
//     static bool IsValid(Handle);   // optional: for kinds with more than one
//                                    // "no handle" value; else h != Null()
//   };
// A value that is not valid is never closed, and an owner given one holds
// nothing: its bool is false.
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
  ScopedHandle(Owner& owner, Handle handle)
      : m_owner(&owner), m_handle(IsValid(handle) ? handle : Traits::Null()) {}
  ~ScopedHandle() { reset(); }

  ScopedHandle(ScopedHandle&& other) noexcept : m_owner(other.m_owner), m_handle(other.release()) {}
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
  explicit operator bool() const { return IsValid(m_handle); }

  // Gives up ownership without closing.
  Handle release() {
    Handle h = m_handle;
    m_handle = Traits::Null();
    return h;
  }

  void reset(Handle handle = Traits::Null()) {
    if (IsValid(m_handle)) Traits::Close(*m_owner, m_handle);
    m_handle = IsValid(handle) ? handle : Traits::Null();
  }

  // For out-parameters: closes what is held and hands out the slot.
  Handle* put() {
    reset();
    return &m_handle;
  }

 private:
  static bool IsValid(Handle h) {
    if constexpr (requires { Traits::IsValid(h); }) {
      return Traits::IsValid(h);
    } else {
      return h != Traits::Null();
    }
  }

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
