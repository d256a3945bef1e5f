// The failing allocator of failing_allocations.h.
#include "tests/platform/win32/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace qv {

thread_local long t_allocationsLeft = -1;
thread_local bool t_allocationFailed = false;

}  // namespace qv

void* operator new(std::size_t size) {
  if (qv::t_allocationsLeft == 0) {
    qv::t_allocationFailed = true;
    throw std::bad_alloc();
  }
  if (qv::t_allocationsLeft > 0) --qv::t_allocationsLeft;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
