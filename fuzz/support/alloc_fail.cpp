// Allocation failures for the fuzz targets. Every target is linked with
// --wrap for the C allocator and for its entry point: each input decides,
// from a hash of its own bytes, whether one of the allocations made while it
// runs fails and which, so the out-of-memory paths are walked as well as
// written, and a crashing input reproduces on its own.
#include <cstddef>
#include <cstdint>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *ptr, size_t size);
int __real_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
}

namespace {

long g_fail_at = -1;
long g_count = 0;

bool should_fail() {
    if (g_fail_at < 0) return false;
    return g_count++ == g_fail_at;
}

uint64_t fnv1a(const uint8_t *data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size) {
    return should_fail() ? nullptr : __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
    return should_fail() ? nullptr : __real_calloc(count, size);
}
void *__wrap_realloc(void *ptr, size_t size) {
    return should_fail() ? nullptr : __real_realloc(ptr, size);
}

int __wrap_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Half of the inputs run without failures so the success paths stay covered.
    const uint64_t h = fnv1a(data, size);
    g_fail_at = (h & 1) ? -1 : static_cast<long>((h >> 1) % 24);
    g_count = 0;
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    g_fail_at = -1;
    return result;
}
}
