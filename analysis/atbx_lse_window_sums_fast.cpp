// Windows that start on the same row share their column sums, and a row of
// windows half a zone below shares the lower half of them: the fast form sums
// each half band of rows once, a piece of columns at a time, across the
// channels of consecutive cells as one run of floats (which runs in vector
// lanes; with AVX2 sixteen values held in registers down the rows), adds the
// two halves of each column and then each window's columns left to right, as
// the plain form does.
#include <algorithm>

#include "analysis/atbx_lse_window_sums.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace {

static_assert(sizeof(lse_rgb) == 3 * sizeof(float), "a cell is three floats, unpadded");

constexpr uint32_t k_piece = 64;  // columns summed at once

// Each value's additions run top to bottom from 0, as the plain form's
// column halves.
ZO_KVO_KERNEL_BODY void column_sums_in_memory(const float *__restrict band, size_t stride,
                                              uint32_t rows, uint32_t from, uint32_t values,
                                              double *__restrict out) {
    std::fill(out + from, out + values, 0.0);
    for (uint32_t row = 0; row < rows; ++row) {
        const float *at = band + row * stride;
        for (uint32_t k = from; k < values; ++k) out[k] += double(at[k]);
    }
}

// The baseline's fewer and narrower registers do best adding each row to the
// sums in memory.
ZO_KVO_KERNEL_BODY void column_sums_baseline(const float *band, size_t stride, uint32_t rows,
                                             uint32_t values, double *out) {
    column_sums_in_memory(band, stride, rows, 0, values, out);
}

#if ZO_KVO_KERNEL_AVX2
// With AVX2 sixteen values at a time stay in registers down the rows, each
// four floats widened by one conversion.
ZO_KVO_TARGET_AVX2 inline void column_sums_avx2(const float *band, size_t stride, uint32_t rows,
                                                uint32_t values, double *out) {
    constexpr uint32_t k_block = 16;
    uint32_t j = 0;
    for (; j + k_block <= values; j += k_block) {
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        const float *at = band + j;
        for (uint32_t row = 0; row < rows; ++row, at += stride) {
            s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm_loadu_ps(at)));
            s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm_loadu_ps(at + 4)));
            s2 = _mm256_add_pd(s2, _mm256_cvtps_pd(_mm_loadu_ps(at + 8)));
            s3 = _mm256_add_pd(s3, _mm256_cvtps_pd(_mm_loadu_ps(at + 12)));
        }
        _mm256_storeu_pd(out + j, s0);
        _mm256_storeu_pd(out + j + 4, s1);
        _mm256_storeu_pd(out + j + 8, s2);
        _mm256_storeu_pd(out + j + 12, s3);
    }
    column_sums_in_memory(band, stride, rows, j, values, out);
}

// A window's three channel sums in one vector, the fourth lane reading the
// next column's first value and dropped: each lane adds its channel's column
// values left to right, as the plain form.
ZO_KVO_TARGET_AVX2 inline lse_channel_sums window_columns_avx2(const double *column, uint32_t n,
                                                               lse_channel_sums s) {
    __m256d sum = _mm256_setr_pd(s.r, s.g, s.b, 0.0);
    for (const double *at = column, *end = column + 3 * size_t{n}; at != end; at += 3)
        sum = _mm256_add_pd(sum, _mm256_loadu_pd(at));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sum);
    return {lanes[0], lanes[1], lanes[2]};
}
#endif

ZO_KVO_KERNEL_BODY lse_channel_sums window_columns_baseline(const double *column, uint32_t n,
                                                            lse_channel_sums s) {
    for (uint32_t c = 0; c < n; ++c) {
        s.r += column[3 * c];
        s.g += column[3 * c + 1];
        s.b += column[3 * c + 2];
    }
    return s;
}

template <bool Avx2>
ZO_KVO_KERNEL_BODY void column_sums(const float *band, size_t stride, uint32_t rows,
                                    uint32_t values, double *out) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Avx2) return column_sums_avx2(band, stride, rows, values, out);
#endif
    column_sums_baseline(band, stride, rows, values, out);
}

template <bool Avx2>
ZO_KVO_KERNEL_BODY lse_channel_sums window_columns(const double *column, uint32_t n,
                                                   lse_channel_sums s) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Avx2) return window_columns_avx2(column, n, s);
#endif
    return window_columns_baseline(column, n, s);
}

template <bool Avx2>
ZO_KVO_KERNEL_BODY void sums_body(const lse_window_sums_pass &p) {
    for (uint32_t b = 0; b < p.windows; ++b) p.out[b] = {0.0, 0.0, 0.0};
    if (p.windows == 0) return;
    const float *grid = &p.grid[0].r;
    const size_t stride = size_t{p.width} * 3;
    uint32_t from = p.x0[0], to = p.x0[0];
    for (uint32_t b = 0; b < p.windows; ++b) {
        from = std::min<uint32_t>(from, p.x0[b]);
        to = std::max<uint32_t>(to, p.x0[b] + p.zone_width);
    }
    // A piece's column halves: the upper one becomes the whole column, the
    // lower one is kept for the next row of windows, whose upper half it is
    // where the windows lie half a zone apart.
    // One value more than a piece's: a window's last column is read four
    // values at a time.
    double halves[3][3 * k_piece + 1] = {};
    for (uint32_t x = from; x < to; x += k_piece) {
        const uint32_t end = std::min(x + k_piece, to);
        const uint32_t values = 3 * (end - x);
        const float *piece = grid + size_t{x} * 3;
        double *column = halves[0], *lower = halves[1], *kept = halves[2];
        bool have_kept = false;
        uint32_t kept_first = 0, kept_end = 0;  // the rows of the kept half
        for (uint32_t first = 0; first < p.windows;) {
            // The windows first..last-1 start on the same row.
            uint32_t last = first + 1;
            while (last < p.windows && p.y0[last] == p.y0[first]) ++last;
            bool reached = false;
            for (uint32_t b = first; b < last; ++b)
                reached |= p.x0[b] < end && uint32_t{p.x0[b]} + p.zone_width > x;
            if (!reached) {
                first = last;
                continue;
            }
            const uint32_t y0 = p.y0[first], y1 = y0 + p.zone_height;
            const uint32_t middle = lse_window_half_row(y0, p.zone_height);
            if (have_kept && kept_first == y0 && kept_end == middle)
                std::swap(column, kept);
            else
                column_sums<Avx2>(piece + size_t{y0} * stride, stride, middle - y0, values, column);
            column_sums<Avx2>(piece + size_t{middle} * stride, stride, y1 - middle, values, lower);
            for (uint32_t k = 0; k < values; ++k) column[k] = column[k] + lower[k];
            std::swap(lower, kept);
            have_kept = true;
            kept_first = middle;
            kept_end = y1;
            for (uint32_t b = first; b < last; ++b) {
                const uint32_t lo = std::max<uint32_t>(x, p.x0[b]);
                const uint32_t hi = std::min<uint32_t>(end, p.x0[b] + p.zone_width);
                if (lo < hi)
                    p.out[b] = window_columns<Avx2>(column + 3 * (lo - x), hi - lo, p.out[b]);
            }
            first = last;
        }
    }
}

void sums_baseline(const lse_window_sums_pass &p) {
    sums_body<false>(p);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void sums_avx2(const lse_window_sums_pass &p) {
    sums_body<true>(p);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(sums);

}  // namespace

void lse_window_sums_fast(const lse_window_sums_pass &p) {
    ZO_KVO_KERNEL_CHOSEN(sums)(p);
}

ZO_KVO_KERNEL_TABLE_ENTRY(lse_sum_windows, lse_window_sums_plain, lse_window_sums_fast,
                          lse_window_sums_fast);
