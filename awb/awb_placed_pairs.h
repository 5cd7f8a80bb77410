// The placed pairs {band, weight} of eight candidates by their numbers, for
// the AVX2 forms that read them a block at a time (the white map's sums and
// the near-locus counts): two gathers of four, pairs 0, 1, 4, 5 in one
// register and 2, 3, 6, 7 in the other, so that one shuffle of the two gives
// the eight bands in order and another the eight weights. The numbers are
// the statistics pass's own, below its count of triples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "awb/awb_state.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>

namespace zo {

static_assert(sizeof(awb_level_band) == 8 && offsetof(awb_level_band, weight) == 4);

struct awb_eight_placed {
    __m256i bands;
    __m256 weights;
};

[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline awb_eight_placed awb_placed_eight(
    const awb_level_band *placed, const uint32_t *numbers) {
    const __m256i by_halves =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(numbers)),
                                    _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const auto *pairs = reinterpret_cast<const long long *>(placed);
    const __m256 low =
        _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_castsi256_si128(by_halves), 8));
    const __m256 high = _mm256_castsi256_ps(
        _mm256_i32gather_epi64(pairs, _mm256_extracti128_si256(by_halves, 1), 8));
    return {_mm256_castps_si256(_mm256_shuffle_ps(low, high, 0x88)),
            _mm256_shuffle_ps(low, high, 0xdd)};
}

}  // namespace zo

#endif
