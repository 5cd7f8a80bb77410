// The quad test eight quads at a time with AVX2: each lane takes the plain test's
// operations in its order (the levels are finite, so their smallest and
// largest do not depend on the order of comparison), and the count of the
// lanes that pass is the plain count.
#include <cstring>

#include "adaptation/gtm_checker_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr int32_t lanes = 8;
typedef float floats __attribute__((vector_size(4 * lanes)));
typedef int32_t ints __attribute__((vector_size(4 * lanes)));

ZO_KVO_KERNEL_BODY void low_of(const floats &a, const floats &b, floats &out) {
    out = a < b ? a : b;
}

ZO_KVO_KERNEL_BODY void high_of(const floats &a, const floats &b, floats &out) {
    out = a < b ? b : a;
}

// |x| as std::fabs takes it: the sign bit cleared.
ZO_KVO_KERNEL_BODY void magnitude(const floats &x, floats &out) {
    out = (floats)((ints)x & 0x7fffffff);
}

ZO_KVO_KERNEL_BODY int32_t count_body(const float *upper, const float *lower, int32_t quads) {
    int32_t checkers = 0, k = 0;
    for (; k + lanes <= quads; k += lanes) {
        floats tl, tr, bl, br;
        std::memcpy(&tl, upper + k, sizeof tl);
        std::memcpy(&tr, upper + k + 1, sizeof tr);
        std::memcpy(&bl, lower + k, sizeof bl);
        std::memcpy(&br, lower + k + 1, sizeof br);
        floats a, b, lo, hi;
        low_of(tl, tr, a);
        low_of(bl, br, b);
        low_of(a, b, lo);
        high_of(tl, tr, a);
        high_of(bl, br, b);
        high_of(a, b, hi);
        const floats spread = hi - lo;
        const ints stretched = spread > 0.2f;
        tl = stretched ? (tl - lo) / spread : tl;
        tr = stretched ? (tr - lo) / spread : tr;
        bl = stretched ? (bl - lo) / spread : bl;
        br = stretched ? (br - lo) / spread : br;
        floats m[8];
        magnitude(tl, m[0]);
        magnitude(tr - 1.0f, m[1]);
        magnitude(bl - 1.0f, m[2]);
        magnitude(br, m[3]);
        magnitude(tl - 1.0f, m[4]);
        magnitude(tr, m[5]);
        magnitude(bl, m[6]);
        magnitude(br - 1.0f, m[7]);
        const floats one_way = m[0] + m[1] + m[2] + m[3];
        const floats other_way = m[4] + m[5] + m[6] + m[7];
        floats nearest;
        low_of(one_way, other_way, nearest);
        const ints passes = nearest < 0.8f;
        for (int32_t l = 0; l < lanes; ++l) checkers -= passes[l];
    }
    return checkers + gtm_checker_count_plain(upper + k, lower + k, quads - k);
}

// The baseline's 128-bit lanes lose to the plain loop's branches: it takes
// the plain form.
int32_t count_baseline(const float *upper, const float *lower, int32_t quads) {
    return gtm_checker_count_plain(upper, lower, quads);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 int32_t count_avx2(const float *upper, const float *lower, int32_t quads) {
    return count_body(upper, lower, quads);
}
#endif

}  // namespace

int32_t gtm_checker_count_fast(const float *upper, const float *lower, int32_t quads) {
    return ZO_KVO_KERNEL_PICK(count)(upper, lower, quads);
}

}  // namespace zo
