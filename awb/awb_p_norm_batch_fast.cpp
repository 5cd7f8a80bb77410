// The batch's powers four candidates at a time in AVX2 lanes: the products of
// level and response in 64-bit integer lanes, made doubles exactly through
// the bits of 2^52 + x (x < 2^40). For the exponent 2 a block whose products
// are all small enough has exact squares; any other block takes the same
// test of the square's exact rounding error as the one-candidate fast form,
// so a lane keeps its square where that form does and goes to pow where it
// does. The sums take the powers one candidate at a time, as the plain pass
// does, block by block, so that their chains of additions overlap the next
// block's products.
#include "awb/awb_p_norm_batch.h"

#include "awb/awb_p_norm_power.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

// Adds the powers of the batch's candidates from the one at first on, one
// candidate at a time.
inline void add_one_by_one(const awb_p_norm_batch &batch, uint32_t first, uint32_t p, double &s0,
                           double &s1, double &s2) {
    for (uint32_t i = first; i < batch.count; ++i) {
        const uint32_t k = batch.responses[i];
        s0 += awb_p_norm_power_fast(batch.levels[0][i], k, p);
        s1 += awb_p_norm_power_fast(batch.levels[1][i], k, p);
        s2 += awb_p_norm_power_fast(batch.levels[2][i], k, p);
    }
}

void add_powers_baseline(const awb_p_norm_batch &batch, uint32_t p, double sums[3]) {
    double s0 = sums[0], s1 = sums[1], s2 = sums[2];
    add_one_by_one(batch, 0, p, s0, s1, s2);
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
}

#if ZO_KVO_KERNEL_AVX2

ZO_KVO_TARGET_AVX2 inline __m256i widened(const uint32_t *at) {
    return _mm256_cvtepu32_epi64(_mm_load_si128(reinterpret_cast<const __m128i *>(at)));
}

// x < 2^52 in each lane, as a double.
ZO_KVO_TARGET_AVX2 inline __m256d exact_double(__m256i x) {
    const __m256i two_52 = _mm256_set1_epi64x(0x4330000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, two_52)), _mm256_set1_pd(0x1p52));
}

// The lanes whose square square_like_pow keeps, as a mask of four bits.
ZO_KVO_TARGET_AVX2 inline int squares_like_pow(__m256i x, __m256d square) {
    const __m256i low_bits = _mm256_set1_epi64x((int64_t{1} << 20) - 1);
    const __m256i exponent_bits = _mm256_set1_epi64x(0x7ff0000000000000);
    const __m256i fraction_bits = _mm256_set1_epi64x(0x000fffffffffffff);
    const __m256d high = exact_double(_mm256_andnot_si256(low_bits, x));
    const __m256d low = exact_double(_mm256_and_si256(x, low_bits));
    const __m256d error =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(high, high), square),
                                    _mm256_mul_pd(_mm256_add_pd(high, high), low)),
                      _mm256_mul_pd(low, low));
    const __m256i b = _mm256_castpd_si256(square);
    // 0.4375 of a unit in the last place: both factors scale a power of two
    // exactly.
    const __m256d limit = _mm256_mul_pd(_mm256_castsi256_pd(_mm256_and_si256(b, exponent_bits)),
                                        _mm256_set1_pd(0.4375 * 0x1p-52));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), error);
    const __m256d inside = _mm256_cmp_pd(magnitude, limit, _CMP_LT_OQ);
    const __m256d exact = _mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_EQ_OQ);
    const __m256i no_fraction =
        _mm256_cmpeq_epi64(_mm256_and_si256(b, fraction_bits), _mm256_setzero_si256());
    const __m256d keep =
        _mm256_or_pd(exact, _mm256_andnot_pd(_mm256_castsi256_pd(no_fraction), inside));
    return _mm256_movemask_pd(keep);
}

ZO_KVO_TARGET_AVX2 void add_powers_avx2(const awb_p_norm_batch &batch, uint32_t p, double sums[3]) {
    if (p != 1 && p != 2) {
        add_powers_baseline(batch, p, sums);
        return;
    }
    const __m256d exact_limit = _mm256_set1_pd(static_cast<double>(exact_square_limit));
    const uint32_t n = batch.count, whole = n & ~3u;
    double s0 = sums[0], s1 = sums[1], s2 = sums[2];
    for (uint32_t i = 0; i < whole; i += 4) {
        const __m256i k = widened(batch.responses + i);
        __m256i x[3];
        __m256d power[3];
        for (uint32_t c = 0; c < 3; ++c) {
            x[c] = _mm256_mul_epu32(widened(batch.levels[c] + i), k);
            power[c] = exact_double(x[c]);
        }
        alignas(32) double powers[3][4];
        if (p == 2) {
            // Most blocks' squares are all exact: one test for the block.
            const __m256d largest = _mm256_max_pd(_mm256_max_pd(power[0], power[1]), power[2]);
            const bool all_exact =
                _mm256_movemask_pd(_mm256_cmp_pd(largest, exact_limit, _CMP_LE_OQ)) == 0xf;
            for (uint32_t c = 0; c < 3; ++c) {
                const __m256d square = _mm256_mul_pd(power[c], power[c]);
                _mm256_store_pd(powers[c], square);
                const int kept = all_exact ? 0xf : squares_like_pow(x[c], square);
                if (kept == 0xf) continue;
                for (uint32_t l = 0; l < 4; ++l)
                    if (!(kept >> l & 1))
                        powers[c][l] = awb_p_norm_power_plain(batch.levels[c][i + l],
                                                              batch.responses[i + l], p);
            }
        } else {
            for (uint32_t c = 0; c < 3; ++c) _mm256_store_pd(powers[c], power[c]);
        }
        for (uint32_t l = 0; l < 4; ++l) {
            s0 += powers[0][l];
            s1 += powers[1][l];
            s2 += powers[2][l];
        }
    }
    add_one_by_one(batch, whole, p, s0, s1, s2);
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
}

#endif

}  // namespace

void awb_p_norm_add_powers(awb_p_norm_batch &batch, uint32_t p, double sums[3]) {
    ZO_KVO_KERNEL_PICK(add_powers)(batch, p, sums);
    batch.count = 0;
}

}  // namespace zo
