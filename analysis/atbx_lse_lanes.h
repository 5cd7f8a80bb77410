// Which lanes of a comparison of light-source estimation's fast forms
// passed, as bits: one instruction with AVX2, a walk of the lanes otherwise.
// Included by the fast forms only, after atbx_vector_lanes.h.
#pragma once

#include <cstdint>

#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>

// By reference: a form compiled for the baseline instruction set may not pass
// a 256-bit vector by value, even in a branch only the AVX2 form takes.
ZO_KVO_TARGET_AVX2 inline uint32_t lse_lane_bits_avx2(const __m256 &mask) {
    return uint32_t(_mm256_movemask_ps(mask));
}
#endif

// Bit l set where lane l of the comparison's result is true.
template <typename L, typename I = typename L::i>
ZO_KVO_KERNEL_BODY uint32_t lse_lane_bits(I mask) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (L::n == 8) return lse_lane_bits_avx2(__m256(mask));
#endif
    uint32_t bits = 0;
    for (uint32_t l = 0; l < L::n; ++l) bits |= uint32_t(mask[l] != 0) << l;
    return bits;
}
