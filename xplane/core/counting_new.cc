// Counting operator new and delete for the peer tests (counting_new.h).

#include "xplane/core/counting_new.h"

#include <cstdlib>
#include <new>

namespace brenlow::xplane::test {

std::atomic<long> allocations{0};
std::atomic<long> live_allocations{0};
std::atomic<long> allocations_left{-1};

}  // namespace brenlow::xplane::test

void* operator new(std::size_t size) {
  // With allocations_left at 2, two calls take it to 0 and the third throws. The starting -1
  // switches the countdown off.
  if (brenlow::xplane::test::allocations_left >= 0 &&
      brenlow::xplane::test::allocations_left-- == 0) {
    ++brenlow::xplane::test::allocations_left;  // stays at 0: each fails
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would be taken for out of memory here.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++brenlow::xplane::test::allocations;
  ++brenlow::xplane::test::live_allocations;
  return p;
}
void operator delete(void* p) noexcept {
  // A null pointer was not counted by operator new, so it must not lower live_allocations.
  if (p == nullptr) return;
  --brenlow::xplane::test::live_allocations;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
