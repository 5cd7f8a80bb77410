// Windows that start on the same row share their column sums: the fast form
// sums each band of rows once, a piece of columns at a time, across the
// channels of consecutive cells as one run of floats (which runs in vector
// lanes; with AVX2 sixteen values held in registers down the band), and then adds each
// window's columns left to right, as the plain form does.
#include <algorithm>

#include "analysis/atbx_lse_window_sums.h"
#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

namespace {

static_assert(sizeof(lse_rgb) == 3 * sizeof(float), "a cell is three floats, unpadded");

constexpr uint32_t k_piece = 64;  // columns summed at once

// Each value's additions run top to bottom from 0, as the plain form's
// column. With AVX2 sixteen values at a time stay in registers down the
// band's rows; the baseline's fewer and narrower registers do better adding
// each row to the sums in memory.
template <bool InRegisters>
ZO_KVO_KERNEL_BODY void column_sums(const float *__restrict band, size_t stride, uint32_t rows,
                                    uint32_t values, double *__restrict out) {
    uint32_t j = 0;
    if constexpr (InRegisters) {
        typedef float f4 __attribute__((vector_size(16)));
        typedef double d4 __attribute__((vector_size(32)));
        using atbx_lanes::load;
        using atbx_lanes::store;
        constexpr uint32_t k_block = 16, k_vectors = k_block / 4;
        for (; j + k_block <= values; j += k_block) {
            d4 sum[k_vectors] = {};
            for (uint32_t row = 0; row < rows; ++row) {
                const float *from = band + row * stride + j;
                for (uint32_t q = 0; q < k_vectors; ++q)
                    sum[q] += __builtin_convertvector(load<f4>(from + 4 * q), d4);
            }
            for (uint32_t q = 0; q < k_vectors; ++q) store(out + j + 4 * q, sum[q]);
        }
    }
    std::fill(out + j, out + values, 0.0);
    for (uint32_t row = 0; row < rows; ++row) {
        const float *from = band + row * stride;
        for (uint32_t k = j; k < values; ++k) out[k] += double(from[k]);
    }
}

template <bool InRegisters>
ZO_KVO_KERNEL_BODY void sums_body(const lse_window_sums_pass &p) {
    const float *grid = &p.grid[0].r;
    const size_t stride = size_t{p.width} * 3;
    double column[3 * k_piece];
    for (uint32_t first = 0; first < p.windows;) {
        // The windows first..last-1 start on the same row.
        uint32_t last = first + 1;
        while (last < p.windows && p.y0[last] == p.y0[first]) ++last;
        uint32_t from = p.x0[first], to = p.x0[first];
        for (uint32_t b = first; b < last; ++b) {
            from = std::min<uint32_t>(from, p.x0[b]);
            to = std::max<uint32_t>(to, p.x0[b] + p.zone_width);
        }
        for (uint32_t b = first; b < last; ++b) p.out[b] = {0.0, 0.0, 0.0};
        const float *band = grid + size_t{p.y0[first]} * stride;
        for (uint32_t x = from; x < to; x += k_piece) {
            const uint32_t end = std::min(x + k_piece, to);
            column_sums<InRegisters>(band + size_t{x} * 3, stride, p.zone_height, 3 * (end - x),
                                     column);
            for (uint32_t b = first; b < last; ++b) {
                const uint32_t lo = std::max<uint32_t>(x, p.x0[b]);
                const uint32_t hi = std::min<uint32_t>(end, p.x0[b] + p.zone_width);
                lse_channel_sums &s = p.out[b];
                for (uint32_t c = lo; c < hi; ++c) {
                    const double *at = column + 3 * (c - x);
                    s.r += at[0];
                    s.g += at[1];
                    s.b += at[2];
                }
            }
        }
        first = last;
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

}  // namespace

void lse_window_sums_fast(const lse_window_sums_pass &p) {
    ZO_KVO_KERNEL_PICK(sums)(p);
}
