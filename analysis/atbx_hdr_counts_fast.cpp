// The HDR counting pass in chunks of cells: the levels of a chunk, then their
// bins after the colour step, in loops the compiler vectorises across cells
// (each value with the plain loop's operations in its order), then counted.
// Clamping to 0..top before the conversion lands on the bin the plain loop's
// clamp after it does, for every float.
#include <algorithm>

#include "analysis/atbx_hdr_counts.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr size_t k_chunk = 64;

// The lanes are 16 bits wide, so top must stay within 65535. In a last chunk shorter than k_chunk
// only the first m entries are current; the rest are leftovers that no loop may read.
struct hdr_chunk {
    alignas(32) uint16_t r[k_chunk];
    alignas(32) uint16_t g[k_chunk];
    alignas(32) uint16_t b[k_chunk];
    alignas(32) uint16_t luma[k_chunk];
    alignas(32) uint16_t out_r[k_chunk];
    alignas(32) uint16_t out_g[k_chunk];
    alignas(32) uint16_t out_b[k_chunk];
};

// Adding half rounds to the nearest level: with shift 4 and half 8, 23 gives 1 and 24 gives 2. The
// clamp comes before the narrowing, which would otherwise wrap 65536 to 0.
ZO_KVO_KERNEL_BODY uint16_t level_of(uint64_t v, uint64_t half, uint32_t shift, uint64_t top) {
    const uint64_t reduced = (v + half) >> shift;
    return uint16_t(reduced < top ? reduced : top);
}

// A NaN fails the first test and lands in bin 0, as negative values do. Both limits apply before
// the conversion because converting a float outside the integer's range is undefined.
ZO_KVO_KERNEL_BODY uint16_t bin_of(float v, float top) {
    const float low = v > 0.0f ? v : 0.0f;
    return uint16_t(int32_t(low < top ? low : top));
}

// The first two loops treat each cell on its own. Counting stays apart from them because
// neighbouring cells can hit the same bin, and each increment must see the one before.
ZO_KVO_KERNEL_BODY uint32_t count_hdr_body(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                                           const atbx_colour &colour, const uint8_t *weights,
                                           kvo_histogram &plain, kvo_histogram &weighted) {
    const size_t n = size_t(grid.width) * grid.height;
    const uint32_t shift = levels.shift;
    // Shift 0 needs its own case, as shift - 1 would wrap to a huge shift count.
    const uint64_t half = shift ? uint64_t{1} << (shift - 1) : 0, top = levels.top();
    const float top_f = float(levels.top());
    const float *k = colour.matrix;
    const float m0 = k[0], m1 = k[1], m2 = k[2], m3 = k[3], m4 = k[4], m5 = k[5], m6 = k[6],
                m7 = k[7], m8 = k[8];
    hdr_chunk ch;
    uint32_t total = 0;
    for (size_t i0 = 0; i0 < n; i0 += k_chunk) {
        const size_t m = std::min(k_chunk, n - i0);
        const hdr_rgbs_cell *cells = grid.cells + i0;
        for (size_t i = 0; i < m; ++i) {
            const hdr_rgbs_cell &c = cells[i];
            ch.r[i] = level_of(c.r, half, shift, top);
            ch.g[i] = level_of((uint64_t{c.gr} + c.gb) >> 1, half, shift, top);
            ch.b[i] = level_of(c.b, half, shift, top);
            ch.luma[i] = level_of((uint64_t{c.r} + c.gr + c.gb + c.b) >> 2, half, shift, top);
        }
        for (size_t i = 0; i < m; ++i) {
            float rg = float(ch.r[i]) * colour.gain_r;
            float gg = float(ch.g[i]) * colour.gain_g;
            float bg = float(ch.b[i]) * colour.gain_b;
            // Gained values are capped before the matrix mixes them: with top 4095, a level of
            // 3000 at gain 2 enters as 4095, not 6000. The order of the additions below matters
            // too, since float sums depend on it and a bin could move.
            rg = rg < top_f ? rg : top_f;
            gg = gg < top_f ? gg : top_f;
            bg = bg < top_f ? bg : top_f;
            ch.out_r[i] = bin_of(m0 * rg + m1 * gg + m2 * bg + 0.5f, top_f);
            ch.out_g[i] = bin_of(m3 * rg + m4 * gg + m5 * bg + 0.5f, top_f);
            ch.out_b[i] = bin_of(m6 * rg + m7 * gg + m8 * bg + 0.5f, top_f);
        }
        for (size_t i = 0; i < m; ++i) {
            ++plain.r[ch.r[i]];
            ++plain.g[ch.g[i]];
            ++plain.b[ch.b[i]];
            ++plain.luma[ch.luma[i]];
            const uint32_t w = weights[i0 + i];
            const uint32_t ro = ch.out_r[i], go = ch.out_g[i], bo = ch.out_b[i];
            weighted.r[ro] += w;
            weighted.g[go] += w;
            weighted.b[bo] += w;
            weighted.sum[(ro + go + bo) / 3] += w;
            weighted.luma[ch.luma[i]] += w;
            total += w;
        }
    }
    return total;
}

// The family's type is that of the plain function, so a changed argument list has to change there,
// here and in the body alike.
ZO_KVO_KERNEL_WIDE_VARIANTS(uint32_t, count_hdr,
                            (const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                             const atbx_colour &colour, const uint8_t *weights,
                             kvo_histogram &plain, kvo_histogram &weighted),
                            (grid, levels, colour, weights, plain, weighted))

}  // namespace

uint32_t atbx_count_hdr_fast(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                             const atbx_colour &colour, const uint8_t *weights,
                             kvo_histogram &plain, kvo_histogram &weighted) {
    return atbx_count_hdr.fast()(grid, levels, colour, weights, plain, weighted);
}

ZO_KVO_KERNEL_WIDE_FAMILY(atbx_count_hdr, atbx_count_hdr_plain, count_hdr);
