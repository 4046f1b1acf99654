// Counts heap allocations made by the calling thread. The benchmark program that links
// allocation_counter.cc replaces the global allocation functions, so every operator new of the
// process (the dynamically loaded driver's included) passes through the count. The count is per
// thread so that a simulator serving in the same process does not blur the host's figure.
#pragma once

#include <cstdint>

namespace quintrel::bench {

// Allocations made by this thread since it started.
std::uint64_t ThreadAllocations();

// True when the replacement functions are the ones in use (a sanity check for the program).
bool AllocationCounterActive();

}  // namespace quintrel::bench
