// The counting pass in chunks of cells: the channels, bins and colour outputs
// of a chunk are computed in loops the compiler vectorises across cells (each
// output with the reference's operations in its order), then counted. Bins
// come from clamping before the conversion instead of after, which lands on
// the same bin for every float, NaN and infinities included.
#include <algorithm>
#include <cstring>

#include "analysis/atbx_frame_counts.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr size_t k_chunk = 64;
constexpr float k_top = float(atbx_histogram_bins - 1);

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

// Weighted counting only: without it the pass is its increments alone, which
// the plain loop does as fast as anything.
ZO_KVO_KERNEL_BODY void count_frame_body(const atbx_frame_counts &call) {
    kvo_histogram &frame = *call.frame;
    uint32_t *const fr = frame.r, *const fg = frame.g, *const fb = frame.b, *const fl = frame.luma;
    chunk_channels ch;
    chunk_bins bins;
    uint32_t weighted_total = 0;
    for (size_t i0 = 0; i0 < call.cell_count; i0 += k_chunk) {
        const size_t m = std::min(k_chunk, call.cell_count - i0);
        split_cells(call.cells + i0, m, ch);
        std::memcpy(call.luminance + i0, ch.luma, m);
        for (size_t i = 0; i < m; ++i) {
            ++fr[ch.r[i]];
            ++fg[ch.g[i]];
            ++fb[ch.b[i]];
            ++fl[ch.luma[i]];
        }
        colour_bins(*call.colour, ch, m, bins);
        kvo_histogram &w = *call.weighted;
        const uint8_t *weights = call.weights + i0;
        for (size_t i = 0; i < m; ++i) {
            const uint32_t weight = weights[i];
            w.r[bins.r[i]] += weight;
            w.g[bins.g[i]] += weight;
            w.b[bins.b[i]] += weight;
            w.sum[bins.sum[i]] += weight;
            w.luma[bins.luma[i]] += weight;
            weighted_total += weight;
        }
    }
    atbx_finish_weighted(*call.weighted, weighted_total);
}

ZO_KVO_KERNEL_VARIANTS(void, count_frame, (const atbx_frame_counts &call), (call))

}  // namespace

void atbx_count_frame_fast(const atbx_frame_counts &call) {
    if (!call.colour) return atbx_count_frame_plain(call);
    ZO_KVO_KERNEL_PICK(count_frame)(call);
}
