// Both neighbouring entries of eight positions in a table of floats with
// AVX2, for the kernels that interpolate a gain table: each pair comes as
// one 8-byte lane of a gather, half the elements that two gathers of single
// entries fetch, and is then split into the two.
#pragma once

#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>

namespace zo {

// table[j] into a and table[j + 1] into b for the eight indices j; every
// j + 1 lies in the table.
[[gnu::always_inline]] inline ZO_KVO_TARGET_AVX2 void gtm_neighbour_gains(const float *table,
                                                                          __m256i j, __m256 &a,
                                                                          __m256 &b) {
    const auto *base = reinterpret_cast<const double *>(table);
    const __m256d none = _mm256_setzero_pd(), every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // Lanes 0..3 and 4..7, each pair (table[j], table[j + 1]) in 64 bits.
    const __m256 low =
        _mm256_castpd_ps(_mm256_mask_i32gather_pd(none, base, _mm256_castsi256_si128(j), every, 4));
    const __m256 high = _mm256_castpd_ps(
        _mm256_mask_i32gather_pd(none, base, _mm256_extracti128_si256(j, 1), every, 4));
    // Within each 128-bit half: the firsts of two pairs from low, two from
    // high; the halves then hold lanes 0, 1, 4, 5 and 2, 3, 6, 7.
    const __m256 firsts = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 seconds = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    a = _mm256_permutevar8x32_ps(firsts, order);
    b = _mm256_permutevar8x32_ps(seconds, order);
}

}  // namespace zo
#endif
