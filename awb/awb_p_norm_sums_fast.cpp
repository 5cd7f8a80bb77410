// A run's p-norm powers eight cells at a time in AVX2 lanes, for the
// exponents 1 and 2: the responses made doubles exactly through the bits of
// 2^52 + k, the products of level and response exact in double (below
// 2^40), squared or not, and added to the chains of their column offsets, cells 0-3 of each
// eight in one register and 4-7 in another. A failing cell's response enters
// as +0, whose power +0 leaves its chain's bits as they are: a chain starts at
// +0, its terms are never negative, and rounded to nearest it never becomes
// -0.
// Other exponents, and the cells past the run's last eight, go cell by cell.
#include "awb/awb_p_norm_sums.h"

#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

void add_cells(awb_p_norm_sums &sums, const uint32_t *r, const uint32_t *g, const uint32_t *b,
               const uint32_t *keep, const int32_t *response, uint32_t first, uint32_t n,
               uint32_t p) {
    for (uint32_t i = first; i < n; ++i)
        if (keep[i]) sums.add(i, r[i], g[i], b[i], static_cast<uint32_t>(response[i]), p);
}

void add_run_baseline(awb_p_norm_sums &sums, const uint32_t *r, const uint32_t *g,
                      const uint32_t *b, const uint32_t *keep, const int32_t *response, uint32_t n,
                      uint32_t p) {
    add_cells(sums, r, g, b, keep, response, 0, n, p);
}

#if ZO_KVO_KERNEL_AVX2

[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m128i load4(const void *at) {
    return _mm_loadu_si128(static_cast<const __m128i *>(at));
}

// x < 2^52 in each lane, as a double.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256d exact_double(__m256i x) {
    const __m256i two_52 = _mm256_set1_epi64x(0x4330000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, two_52)), _mm256_set1_pd(0x1p52));
}

// The whole eights of a run for the exponent P, 1 or 2.
template <uint32_t P>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void add_eights(awb_p_norm_sums &sums,
                                                                 const uint32_t *const levels[3],
                                                                 const uint32_t *keep,
                                                                 const int32_t *response,
                                                                 uint32_t whole) {
    // The chains stay in registers only where the short loops are unrolled,
    // which -O2 would not do of itself.
    __m256d chain[3][2];
#pragma GCC unroll 3
    for (uint32_t c = 0; c < 3; ++c)
#pragma GCC unroll 2
        for (uint32_t h = 0; h < 2; ++h) chain[c][h] = _mm256_load_pd(sums.chains[c] + 4 * h);
    for (uint32_t i = 0; i < whole; i += awb_chain_count)
#pragma GCC unroll 2
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t at = i + 4 * h;
            // A failing cell's response masked to +0, once for its three
            // levels.
            const __m256d k =
                _mm256_and_pd(exact_double(_mm256_cvtepu32_epi64(load4(response + at))),
                              _mm256_castsi256_pd(_mm256_cvtepi32_epi64(load4(keep + at))));
#pragma GCC unroll 3
            for (uint32_t c = 0; c < 3; ++c) {
                // A level below 256 times a response below 2^32: the double
                // product is the integer product itself.
                const __m256d level = _mm256_cvtepi32_pd(load4(levels[c] + at));
                __m256d power = _mm256_mul_pd(level, k);
                if constexpr (P == 2) power = _mm256_mul_pd(power, power);
                chain[c][h] = _mm256_add_pd(chain[c][h], power);
            }
        }
#pragma GCC unroll 3
    for (uint32_t c = 0; c < 3; ++c)
#pragma GCC unroll 2
        for (uint32_t h = 0; h < 2; ++h) _mm256_store_pd(sums.chains[c] + 4 * h, chain[c][h]);
}

ZO_KVO_TARGET_AVX2 void add_run_avx2(awb_p_norm_sums &sums, const uint32_t *r, const uint32_t *g,
                                     const uint32_t *b, const uint32_t *keep,
                                     const int32_t *response, uint32_t n, uint32_t p) {
    if (p != 1 && p != 2) {
        add_cells(sums, r, g, b, keep, response, 0, n, p);
        return;
    }
    const uint32_t *const levels[3] = {r, g, b};
    const uint32_t whole = n & ~(awb_chain_count - 1);
    if (p == 1)
        add_eights<1>(sums, levels, keep, response, whole);
    else
        add_eights<2>(sums, levels, keep, response, whole);
    if (whole < n) add_cells(sums, r, g, b, keep, response, whole, n, p);
}

#endif

ZO_KVO_KERNEL_FAST_ENTRY(add_run);

}  // namespace

void awb_p_norm_add_run(awb_p_norm_sums &sums, const uint32_t *r, const uint32_t *g,
                        const uint32_t *b, const uint32_t *keep, const int32_t *response,
                        uint32_t n, uint32_t p) {
    ZO_KVO_KERNEL_CHOSEN(add_run)(sums, r, g, b, keep, response, n, p);
}

}  // namespace zo
