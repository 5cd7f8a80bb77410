#include "toolkit/kernel_dispatch.h"

namespace zo::kernel {

namespace {

// Written only by force() and reset(), which tests and benchmarks call between
// runs; the library itself never changes it.
variant forced_variant = variant::plain;
bool forced = false;

variant detect() {
#if ZO_KVO_KERNEL_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return variant::avx2;
#endif
    return variant::baseline;
}

// The processor does not change while the library runs: asked once, not at
// every kernel call (a frame makes a few hundred).
variant best() {
    static const variant found = detect();
    return found;
}

}  // namespace

bool supported(variant v) {
    switch (v) {
        case variant::plain:
        case variant::baseline:
            return true;
        case variant::avx2:
            return best() == variant::avx2;
    }
    return false;
}

variant active() {
    return forced ? forced_variant : best();
}

bool force(variant v) {
    if (!supported(v)) return false;
    forced_variant = v;
    forced = true;
    return true;
}

void reset() {
    forced = false;
}

const char *name(variant v) {
    switch (v) {
        case variant::plain:
            return "plain";
        case variant::baseline:
            return "baseline";
        case variant::avx2:
            return "avx2";
    }
    return "?";
}

}  // namespace zo::kernel
