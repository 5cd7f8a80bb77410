// The block sums of AF responses: a band of blocks adds its rows column by
// column into 64-bit lanes along the whole row (with AVX2 the lanes stay in
// registers down the band), and each block then takes the column totals it
// spans; blocks a few cells wide would otherwise leave the lanes mostly idle.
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
    __m128i sum2 = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    __m128i sad2 = _mm_add_epi64(_mm256_castsi256_si128(sad), _mm256_extracti128_si256(sad, 1));
    // Sixteen bytes left take one more half-width step: short runs (a grid
    // row of 80 cells) would otherwise leave half their bytes to the tail.
    if (k + 16 <= n) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + k));
        sum2 = _mm_add_epi64(sum2, _mm_sad_epu8(now, _mm_setzero_si128()));
        if (p) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
            sad2 = _mm_add_epi64(sad2, _mm_sad_epu8(now, before));
        }
        k += 16;
    }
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

void run_sums_baseline(const uint8_t *bytes, size_t run, size_t runs, uint64_t *sums) {
    for (size_t r = 0; r < runs; ++r)
        sums[r] = difference_baseline(bytes + r * run, nullptr, run).sum;
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void run_sums_avx2(const uint8_t *bytes, size_t run, size_t runs,
                                      uint64_t *sums) {
    for (size_t r = 0; r < runs; ++r) sums[r] = difference_avx2(bytes + r * run, nullptr, run).sum;
}
#endif

// Columns added at a time: the totals stay in a small array on the stack.
constexpr uint32_t k_columns = 256;

// A band's column totals, rows rows from top, columns 0 .. count - 1.
using column_totals_form = void (*)(const int32_t *top, uint32_t width, uint32_t rows, size_t count,
                                    int64_t *column);

ZO_KVO_KERNEL_BODY void column_totals_baseline(const int32_t *top, uint32_t width, uint32_t rows,
                                               size_t count, int64_t *column) {
    for (size_t j = 0; j < count; ++j) column[j] = top[j];
    for (uint32_t y = 1; y < rows; ++y) {
        const int32_t *row = top + size_t{y} * width;
        for (size_t j = 0; j < count; ++j) column[j] += row[j];
    }
}

template <column_totals_form Totals>
ZO_KVO_KERNEL_BODY void block_sums_body(const int32_t *responses, uint32_t width,
                                        uint32_t block_width, uint32_t block_height,
                                        uint32_t blocks_x, uint32_t blocks_y, int64_t *sums) {
    std::fill_n(sums, size_t{blocks_x} * blocks_y, int64_t{0});
    if (block_width == 0 || block_height == 0) return;
    const size_t span = size_t{blocks_x} * block_width;
    int64_t column[k_columns];
    for (uint32_t by = 0; by < blocks_y; ++by) {
        const int32_t *top = responses + size_t{by} * block_height * width;
        int64_t *band = sums + size_t{by} * blocks_x;
        for (size_t c0 = 0; c0 < span; c0 += k_columns) {
            const size_t count = std::min<size_t>(k_columns, span - c0);
            Totals(top + c0, width, block_height, count, column);
            for (size_t x = c0, b = c0 / block_width; x < c0 + count; ++b) {
                const size_t end = std::min((b + 1) * block_width, c0 + count);
                int64_t s = 0;
                for (; x < end; ++x) s += column[x - c0];
                band[b] += s;
            }
        }
    }
}

void block_sums_baseline(const int32_t *responses, uint32_t width, uint32_t block_width,
                         uint32_t block_height, uint32_t blocks_x, uint32_t blocks_y,
                         int64_t *sums) {
    block_sums_body<column_totals_baseline>(responses, width, block_width, block_height, blocks_x,
                                            blocks_y, sums);
}

#if ZO_KVO_KERNEL_AVX2
// The same totals held in registers over the rows, sixteen columns and then
// four at a time: one widening load and one add per four responses a row,
// where a totals array is loaded and stored again for every row.
ZO_KVO_TARGET_AVX2 inline __m256i widened(const int32_t *at) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
}

ZO_KVO_TARGET_AVX2 inline void column_totals_avx2(const int32_t *top, uint32_t width, uint32_t rows,
                                                  size_t count, int64_t *column) {
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        __m256i a = widened(top + j), b = widened(top + j + 4), c = widened(top + j + 8),
                d = widened(top + j + 12);
        const int32_t *row = top + j;
        for (uint32_t y = 1; y < rows; ++y) {
            row += width;
            a = _mm256_add_epi64(a, widened(row));
            b = _mm256_add_epi64(b, widened(row + 4));
            c = _mm256_add_epi64(c, widened(row + 8));
            d = _mm256_add_epi64(d, widened(row + 12));
        }
        __m256i *out = reinterpret_cast<__m256i *>(column + j);
        _mm256_storeu_si256(out, a);
        _mm256_storeu_si256(out + 1, b);
        _mm256_storeu_si256(out + 2, c);
        _mm256_storeu_si256(out + 3, d);
    }
    for (; j + 4 <= count; j += 4) {
        __m256i a = widened(top + j);
        const int32_t *row = top + j;
        for (uint32_t y = 1; y < rows; ++y) {
            row += width;
            a = _mm256_add_epi64(a, widened(row));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(column + j), a);
    }
    for (; j < count; ++j) {
        int64_t s = 0;
        const int32_t *row = top + j;
        for (uint32_t y = 0; y < rows; ++y, row += width) s += *row;
        column[j] = s;
    }
}

ZO_KVO_TARGET_AVX2 void block_sums_avx2(const int32_t *responses, uint32_t width,
                                        uint32_t block_width, uint32_t block_height,
                                        uint32_t blocks_x, uint32_t blocks_y, int64_t *sums) {
    block_sums_body<column_totals_avx2>(responses, width, block_width, block_height, blocks_x,
                                        blocks_y, sums);
}
#endif

// Only fast code sums runs, so the baseline form stands in for a plain one.
ZO_KVO_KERNEL_ENTRY_OF(luma_run_sums, run_sums_baseline, ZO_KVO_KERNEL_FAST_FORMS(run_sums));

}  // namespace

void atbx_block_response_sums_fast(const int32_t *responses, uint32_t width, uint32_t block_width,
                                   uint32_t block_height, uint32_t blocks_x, uint32_t blocks_y,
                                   int64_t *sums) {
    atbx_block_response_sums.fast()(responses, width, block_width, block_height, blocks_x, blocks_y,
                                    sums);
}

atbx_luma_difference atbx_luma_difference_fast(const uint8_t *current, const uint8_t *previous,
                                               size_t n) {
    return atbx_luma_difference_of.fast()(current, previous, n);
}

void atbx_luma_run_sums_fast(const uint8_t *bytes, size_t run, size_t runs, uint64_t *sums) {
    luma_run_sums.fast()(bytes, run, runs, sums);
}

ZO_KVO_KERNEL_FAMILY(atbx_block_response_sums, atbx_block_response_sums_plain, block_sums);
ZO_KVO_KERNEL_FAMILY(atbx_luma_difference_of, atbx_luma_difference_plain, difference);
