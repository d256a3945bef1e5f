#pragma once
// Where the platform calls our code (the service main and the control
// handler, thread-pool work items, the package's custom actions), no
// exception may go back into it: one that did would end the process, or
// the installer's action, without any clean-up. At such a boundary an
// exception becomes a status, the failure of the step it ended; the main
// case is std::bad_alloc.
#include <new>
#include <type_traits>
#include <utility>

#include "platform/status.h"

namespace qv {

// The status of the exception being handled; call it only inside a catch
// block. kErrorNotEnoughMemory for std::bad_alloc (and what derives from
// it), kErrorUnhandledException for anything else.
inline Status StatusOfCaughtException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  } catch (...) {
    return kErrorUnhandledException;
  }
}

// Calls work(), which returns a Status or nothing (kSuccess then), and gives
// its result, or the status of the exception it let out.
template <typename Work>
Status CallAtBoundary(Work&& work) noexcept {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      return kSuccess;
    } else {
      return static_cast<Status>(work());
    }
  } catch (...) {
    return StatusOfCaughtException();
  }
}

}  // namespace qv
