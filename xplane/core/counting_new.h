// The peer tests' count of heap allocations: operator new and delete of the
// whole test binary are replaced (counting_new.cc), so that a test can show
// that a tick allocates nothing.

#ifndef BRENLOW_XPLANE_CORE_COUNTING_NEW_H_
#define BRENLOW_XPLANE_CORE_COUNTING_NEW_H_

#include <atomic>

namespace brenlow::xplane::test {

/// Every operator new of the process so far.
extern std::atomic<long> allocations;
/// Those not deleted yet.
extern std::atomic<long> live_allocations;
/// When 0 or more: that many more operator new calls succeed, then each
/// throws std::bad_alloc until it is set below 0 again (out of memory).
extern std::atomic<long> allocations_left;

}  // namespace brenlow::xplane::test

#endif  // BRENLOW_XPLANE_CORE_COUNTING_NEW_H_
