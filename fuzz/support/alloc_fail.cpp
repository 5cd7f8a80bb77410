// Allocation failures for the fuzz targets. Every target is linked with
// --wrap for the C allocator (served by the tests' failure injection) and for
// its entry point: each input decides, from a hash of its own bytes, whether
// one of the allocations made while it runs fails and which, so the
// out-of-memory paths are walked as well as written, and a crashing input
// reproduces on its own.
#include <cstddef>
#include <cstdint>

#include "tests/support/alloc_fail.h"

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

uint64_t fnv1a(const uint8_t *data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Half of the inputs run without failures so the success paths stay covered.
    const uint64_t h = fnv1a(data, size);
    zo_test::alloc_failure failure((h & 1) ? -1 : static_cast<long>((h >> 1) % 24));
    return __real_LLVMFuzzerTestOneInput(data, size);
}
