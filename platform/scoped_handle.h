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
// A kind that the system closes directly, in code that runs only on it
// (the reader modules' Win32 files), has no Owner and a
// static void Close(Handle); its owners are made without an interface.
// A value that is not valid is never closed, and an owner given one holds
// nothing: its bool is false.
// Closing never changes what the failing operation reported: every
// operation here returns its status, nothing reads a thread's last error
// after an owner closed its handle.
#include <utility>

namespace qv {

namespace scoped_handle_detail {
// The Owner of a kind the system closes directly: never used.
struct NoOwner {};
template <typename Traits>
struct OwnerOf {
  using type = NoOwner;
};
template <typename Traits>
requires requires { typename Traits::Owner; }
struct OwnerOf<Traits> {
  using type = typename Traits::Owner;
};
}  // namespace scoped_handle_detail

template <typename Traits>
class ScopedHandle {
  static constexpr bool kHasOwner = requires { typename Traits::Owner; };

 public:
  using Handle = typename Traits::Handle;
  using Owner = typename scoped_handle_detail::OwnerOf<Traits>::type;

  explicit ScopedHandle(Owner& owner) : m_owner(&owner), m_handle(Traits::Null()) {}
  ScopedHandle(Owner& owner, Handle handle)
      : m_owner(&owner), m_handle(IsValid(handle) ? handle : Traits::Null()) {}
  // Kinds without an Owner.
  ScopedHandle() requires(!kHasOwner) : m_owner(nullptr), m_handle(Traits::Null()) {}
  explicit ScopedHandle(Handle handle) requires(!kHasOwner)
      : m_owner(nullptr), m_handle(IsValid(handle) ? handle : Traits::Null()) {}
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
    if (IsValid(m_handle)) {
      if constexpr (kHasOwner) {
        Traits::Close(*m_owner, m_handle);
      } else {
        Traits::Close(m_handle);
      }
    }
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
