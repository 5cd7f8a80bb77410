// Heap allocations counted apart for the library and for whoever calls it.
// A whole-frame benchmark drives the library through the simulator, whose own
// rendering, truth and colour-temperature work allocates every frame; the
// figure that matters is whether the library does. The benchmark executable
// is linked so that every call the simulator makes into the library's entry
// points passes through library_allocations.cpp, which notes the allocations
// made between entry and return.
#pragma once

#include "tests/support/alloc_fail.h"

namespace zo_bench {

// Counts every allocation (the C allocator's and the C++ allocator's) while
// it lives, and apart the ones made inside the library's entry points. One
// counts at a time, on the thread that drives the library.
class library_allocations {
public:
    library_allocations();
    ~library_allocations();
    library_allocations(const library_allocations &) = delete;
    library_allocations &operator=(const library_allocations &) = delete;
    // Allocations made while one of the library's entry points ran.
    long inside() const;
    // Every allocation, the caller's included.
    long all() const { return counter_.attempts(); }

private:
    zo_test::alloc_failure counter_{-1, false, true};
};

}  // namespace zo_bench
