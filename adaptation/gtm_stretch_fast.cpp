// The stretch in lanes of neighbouring entries: each lane takes the plain
// form's subtraction, division and clamp, so every entry keeps its bits.
#include <cstring>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_stretch_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// Steps N entries at a time and leaves the remainder to the plain form. The tail needs no lanes of
// its own because both forms give the same bits, so the split point never shows in the table.
template <int32_t N>
ZO_KVO_KERNEL_BODY void stretch_body(float black, float span, uint32_t first, uint32_t end,
                                     float *lut) {
    typedef float floats __attribute__((vector_size(4 * N)));
    const floats zero{}, one = zero + 1.0f;
    uint32_t i = first;
    // With first 3, end 2048 and N 8, 255 groups cover entries 3 to 2042 and the last five go to
    // the plain form.
    for (; i + N <= end; i += N) {
        floats level;
        // Copied through memcpy because first may be any index, so the address need not be aligned
        // to the vector.
        std::memcpy(&level, gtm_entry_levels.data() + i, sizeof level);
        // At span 0 an entry equal to black gives NaN, which fails the comparison below and
        // becomes 0.
        const floats x = (level - black) / span;
        // gtm_clamp(x, 0, 1).
        const floats stretched = x > zero ? (x < one ? x : one) : zero;
        std::memcpy(lut + i, &stretched, sizeof stretched);
    }
    gtm_stretch_entries_plain(black, span, i, end, lut);
}

void stretch_baseline(float black, float span, uint32_t first, uint32_t end, float *lut) {
    stretch_body<4>(black, span, first, end, lut);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void stretch_avx2(float black, float span, uint32_t first, uint32_t end,
                                     float *lut) {
    stretch_body<8>(black, span, first, end, lut);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(stretch);

}  // namespace

void gtm_stretch_entries_fast(float black, float span, uint32_t first, uint32_t end, float *lut) {
    ZO_KVO_KERNEL_CHOSEN(stretch)(black, span, first, end, lut);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_stretch_entries, gtm_stretch_entries_plain, gtm_stretch_entries_fast,
                          gtm_stretch_entries_fast);

}  // namespace zo
