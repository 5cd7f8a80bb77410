// Allocation-failure injection for tests. The test executables are linked with
// --wrap=malloc/calloc/realloc, so every allocation the library makes passes
// through here and can be made to fail on purpose.
#pragma once

#include <cstddef>

namespace zo_test {

// Counts allocations from the moment it is made; the allocation numbered
// fail_at (0-based) and, with sticky, every later one returns NULL. With
// with_new it also counts (and fails) the C++ allocator's blocks, which the
// wrap of the C allocator does not see; a test whose own code allocates
// through containers counts without it.
class alloc_failure {
public:
    explicit alloc_failure(long fail_at, bool sticky = false, bool with_new = false);
    ~alloc_failure();
    alloc_failure(const alloc_failure &) = delete;
    alloc_failure &operator=(const alloc_failure &) = delete;
    // Allocations attempted since construction (failed ones included).
    long attempts() const;
};

// Allocations attempted while counting without failing: runs fn once and
// returns how many malloc/calloc/realloc calls it made.
template <typename Fn>
long count_allocations(Fn &&fn) {
    alloc_failure counter(-1);
    fn();
    return counter.attempts();
}

}  // namespace zo_test
