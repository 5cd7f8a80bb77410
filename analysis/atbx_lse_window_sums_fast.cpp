// Windows that start on the same row share their column sums: the fast form
// sums each band of rows once, a piece of columns at a time, across the
// channels of consecutive cells as one run of floats (which runs in vector
// lanes), and then adds each window's columns left to right, as the plain
// form does.
#include <algorithm>

#include "analysis/atbx_lse_window_sums.h"
#include "toolkit/kernel_dispatch.h"

namespace {

static_assert(sizeof(lse_rgb) == 3 * sizeof(float), "a cell is three floats, unpadded");

constexpr uint32_t k_piece = 64;  // columns summed at once

ZO_KVO_KERNEL_BODY void column_sums(const float *__restrict band, size_t stride, uint32_t rows,
                                    uint32_t values, double *__restrict out) {
    std::fill_n(out, values, 0.0);
    for (uint32_t row = 0; row < rows; ++row) {
        const float *from = band + row * stride;
        for (uint32_t j = 0; j < values; ++j) out[j] += double(from[j]);
    }
}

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
            column_sums(band + size_t{x} * 3, stride, p.zone_height, 3 * (end - x), column);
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

ZO_KVO_KERNEL_VARIANTS(void, sums, (const lse_window_sums_pass &p), (p))

}  // namespace

void lse_window_sums_fast(const lse_window_sums_pass &p) {
    ZO_KVO_KERNEL_PICK(sums)(p);
}
