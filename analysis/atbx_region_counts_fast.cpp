// The region histograms row by row in chunks of cells: a cell the mask leaves
// out counts with weight 0, which adds nothing to any bin or to the total.
#include <algorithm>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/atbx_region_counts.h"

namespace {

using namespace atbx_chunks;

// Fills the first m entries of w for the cells from column onwards. Mask and weights are stepped
// by their own widths but addressed with the cell grid's row and column, so both must cover the
// region.
ZO_KVO_KERNEL_BODY void weights_of(const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                                   int32_t row, int32_t column, size_t m, uint32_t *w) {
    const uint8_t *mask_row =
        mask ? mask->values + size_t(row) * mask->width + size_t(column) : nullptr;
    const uint8_t *weight_row =
        weights ? weights->values + size_t(row) * weights->width + size_t(column) : nullptr;
    for (size_t i = 0; i < m; ++i) w[i] = weight_row ? weight_row[i] : 1u;
    // The mask decides and does not scale: a weight of 7 stays 7 under a non-zero mask value and
    // becomes 0 under zero.
    if (mask_row)
        for (size_t i = 0; i < m; ++i) w[i] = mask_row[i] ? w[i] : 0u;
}

// Each chunk of a row is split into channels, turned into bins and given its weights before the
// inner loop counts it. An empty region runs no chunk and returns 0.
ZO_KVO_KERNEL_BODY uint32_t count_region_body(const rgbs_grid &grid, const zo_coordinate_rect &r,
                                              const atbx_byte_grid *mask,
                                              const atbx_byte_grid *weights,
                                              const atbx_colour &colour, kvo_histogram &out) {
    chunk_channels ch;
    chunk_bins bins;
    alignas(32) uint32_t w[k_chunk];
    uint32_t *const sum = out.sum, *const luma = out.luma;
    // The three channels of a grey cell share a bin: counted apart, their
    // increments do not wait on each other. Sums of counts modulo 2^32 do not
    // depend on their order.
    alignas(32) uint32_t red[atbx_histogram_bins] = {}, green[atbx_histogram_bins] = {},
                         blue[atbx_histogram_bins] = {};
    uint32_t count = 0;
    for (int32_t row = r.top; row < r.bottom; ++row) {
        const rgbs_cell *cells = grid.cells + size_t(row) * grid.width;
        for (int32_t c0 = r.left; c0 < r.right; c0 += int32_t(k_chunk)) {
            // A row's last chunk is cut to what is left: k_chunk + 3 cells make one full chunk and
            // one with m = 3.
            const size_t m = std::min(k_chunk, size_t(r.right - c0));
            split_cells(cells + c0, m, ch);
            colour_bins(colour, ch, m, bins);
            weights_of(mask, weights, row, c0, m, w);
            for (size_t i = 0; i < m; ++i) {
                const uint32_t rb = bins.r[i], gb = bins.g[i], bb = bins.b[i], weight = w[i];
                // Times 85 and shifted by 8 falls just short of a third: bins 30, 30, 30 give 7650
                // >> 8 = 29.
                sum[((rb + gb + bb) * 85) >> 8] += weight;
                red[rb] += weight;
                green[gb] += weight;
                blue[bb] += weight;
                luma[bins.luma[i]] += weight;
                count += weight;
            }
        }
    }
    // Added to what out already holds, as with sum and luma, so calls accumulate. A grey cell of
    // weight 2 in bin 30 adds 6 to channels[30] but 2 to the total.
    for (uint32_t k = 0; k < atbx_histogram_bins; ++k)
        out.channels[k] += red[k] + green[k] + blue[k];
    return count;
}

ZO_KVO_KERNEL_VARIANTS(uint32_t, count_region,
                       (const rgbs_grid &grid, const zo_coordinate_rect &r,
                        const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                        const atbx_colour &colour, kvo_histogram &out),
                       (grid, r, mask, weights, colour, out))

}  // namespace

ZO_KVO_KERNEL_FAMILY(atbx_count_region, atbx_count_region_plain, count_region);

// Runs the form that the family's fast() hands back.
uint32_t atbx_count_region_fast(const rgbs_grid &grid, const zo_coordinate_rect &r,
                                const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                                const atbx_colour &colour, kvo_histogram &out) {
    return atbx_count_region.fast()(grid, r, mask, weights, colour, out);
}
