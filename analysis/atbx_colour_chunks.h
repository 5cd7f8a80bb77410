// The colour step of the histogram builders over a chunk of cells at a time:
// the channels, then the bins after white balance and colour correction, in
// loops the compiler vectorises across cells, each output with the plain
// forms' operations in their order. Bins come from clamping before the
// conversion instead of after, which lands on the same bin for every float,
// NaN and infinities included. Included by the fast forms only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/atbx_analysis.h"
#include "toolkit/kernel_dispatch.h"

namespace atbx_chunks {

inline constexpr size_t k_chunk = 64;
inline constexpr float k_top = float(atbx_histogram_bins - 1);

ZO_KVO_KERNEL_BODY uint8_t bin_of(float v) {
    const float low = v > 0.0f ? v : 0.0f;
    return uint8_t(int32_t(low < k_top ? low : k_top));
}

ZO_KVO_KERNEL_BODY float limited(float v) {
    return v < k_top ? v : k_top;
}

struct chunk_channels {
    alignas(32) uint8_t r[k_chunk];
    alignas(32) uint8_t g[k_chunk];
    alignas(32) uint8_t b[k_chunk];
    alignas(32) uint8_t luma[k_chunk];
};

struct chunk_bins {
    alignas(32) uint8_t r[k_chunk];
    alignas(32) uint8_t g[k_chunk];
    alignas(32) uint8_t b[k_chunk];
    alignas(32) uint8_t sum[k_chunk];
    alignas(32) uint8_t luma[k_chunk];
};

ZO_KVO_KERNEL_BODY void split_cells(const rgbs_cell *cells, size_t m, chunk_channels &out) {
    for (size_t i = 0; i < m; ++i) {
        const uint32_t green = uint32_t{cells[i].gr} + cells[i].gb;
        out.r[i] = cells[i].r;
        out.g[i] = uint8_t(green >> 1);
        out.b[i] = cells[i].b;
        out.luma[i] = uint8_t((cells[i].r + green + cells[i].b) >> 2);
    }
}

ZO_KVO_KERNEL_BODY void colour_bins(const atbx_colour &c, const chunk_channels &in, size_t m,
                                    chunk_bins &out) {
    const float *k = c.matrix;
    const float m0 = k[0], m1 = k[1], m2 = k[2], m3 = k[3], m4 = k[4], m5 = k[5], m6 = k[6],
                m7 = k[7], m8 = k[8];
    for (size_t i = 0; i < m; ++i) {
        const float rg = limited(float(in.r[i]) * c.gain_r);
        const float gg = limited(float(in.g[i]) * c.gain_g);
        const float bg = limited(float(in.b[i]) * c.gain_b);
        const float r = m0 * rg + m1 * gg + m2 * bg + 0.5f;
        const float g = m3 * rg + m4 * gg + m5 * bg + 0.5f;
        const float b = m6 * rg + m7 * gg + m8 * bg + 0.5f;
        const uint8_t rb = bin_of(r), gb = bin_of(g), bb = bin_of(b);
        out.r[i] = rb;
        out.g[i] = gb;
        out.b[i] = bb;
        out.sum[i] = bin_of((r + g + b) * 0.3334f);
        // (r + 2g + b) / 4 in float is exact for bins, so its bin is the shift.
        out.luma[i] = uint8_t((uint32_t{rb} + 2u * gb + bb) >> 2);
    }
}

}  // namespace atbx_chunks
