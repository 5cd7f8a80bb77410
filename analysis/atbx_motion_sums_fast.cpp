// The block sums of AF responses in 64-bit lanes the compiler vectorises.
// The luminance sums a vector of bytes at a time: on x86-64 the SAD
// instruction gives each group of eight bytes' sum of absolute differences
// exactly (against zero, their sum), elsewhere 32-bit lanes the compiler
// vectorises, carried into 64 bits before a lane could overflow. Integer sums
// do not depend on their order.
#include <algorithm>
#include <cstdlib>

#include "analysis/atbx_motion_sums.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace {

// 65 536 cells of at most 255 each stay below 2^32.
constexpr size_t k_chunk = size_t{1} << 16;

ZO_KVO_KERNEL_BODY void add_tail(const uint8_t *c, const uint8_t *p, size_t from, size_t n,
                                 atbx_luma_difference &out) {
    for (size_t k0 = from; k0 < n; k0 += k_chunk) {
        const size_t end = std::min(n, k0 + k_chunk);
        uint32_t sum = 0, sad = 0;
        for (size_t k = k0; k < end; ++k) sum += c[k];
        if (p)
            for (size_t k = k0; k < end; ++k)
                sad += uint32_t(std::abs(int32_t(c[k]) - int32_t(p[k])));
        out.sum += sum;
        out.sad += sad;
    }
}

#if ZO_KVO_KERNEL_AVX2

uint64_t lanes_total(__m128i v) {
    return uint64_t(_mm_cvtsi128_si64(v)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

atbx_luma_difference difference_baseline(const uint8_t *c, const uint8_t *p, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero, sad = zero;
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + k));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(now, zero));
        if (p) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
            sad = _mm_add_epi64(sad, _mm_sad_epu8(now, before));
        }
    }
    atbx_luma_difference out{lanes_total(sum), lanes_total(sad)};
    add_tail(c, p, k, n, out);
    return out;
}

ZO_KVO_TARGET_AVX2 atbx_luma_difference difference_avx2(const uint8_t *c, const uint8_t *p,
                                                        size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = zero, sad = zero;
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + k));
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(now, zero));
        if (p) {
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k));
            sad = _mm256_add_epi64(sad, _mm256_sad_epu8(now, before));
        }
    }
    const __m128i sum2 =
        _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const __m128i sad2 =
        _mm_add_epi64(_mm256_castsi256_si128(sad), _mm256_extracti128_si256(sad, 1));
    atbx_luma_difference out{lanes_total(sum2), lanes_total(sad2)};
    add_tail(c, p, k, n, out);
    return out;
}

#else

atbx_luma_difference difference_baseline(const uint8_t *c, const uint8_t *p, size_t n) {
    atbx_luma_difference out{0, 0};
    add_tail(c, p, 0, n, out);
    return out;
}

#endif

ZO_KVO_KERNEL_BODY int64_t block_sum_body(const int32_t *responses, uint32_t width, uint32_t x0,
                                          uint32_t x1, uint32_t y0, uint32_t y1) {
    int64_t sum = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        const int32_t *row = responses + size_t{y} * width;
        for (uint32_t x = x0; x < x1; ++x) sum += row[x];
    }
    return sum;
}

ZO_KVO_KERNEL_VARIANTS(int64_t, block_sum,
                       (const int32_t *responses, uint32_t width, uint32_t x0, uint32_t x1,
                        uint32_t y0, uint32_t y1),
                       (responses, width, x0, x1, y0, y1))

}  // namespace

int64_t atbx_block_response_sum_fast(const int32_t *responses, uint32_t width, uint32_t x0,
                                     uint32_t x1, uint32_t y0, uint32_t y1) {
    return ZO_KVO_KERNEL_PICK(block_sum)(responses, width, x0, x1, y0, y1);
}

atbx_luma_difference atbx_luma_difference_fast(const uint8_t *current, const uint8_t *previous,
                                               size_t n) {
    return ZO_KVO_KERNEL_PICK(difference)(current, previous, n);
}
