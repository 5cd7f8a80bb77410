// The walk over a region's cells that the region histograms share: the cells
// of a rectangle (already within the grid) that the mask lets through, with
// their weights, and one cell's corrected levels into the histograms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/atbx_analysis.h"

namespace atbx_region {

inline uint32_t byte_at(const atbx_byte_grid *grid, int32_t row, int32_t column) {
    return grid->values[size_t(row) * grid->width + size_t(column)];
}

// Calls fn(cell index, weight) for the rectangle's cells that the mask lets
// through.
template <typename Fn>
void for_each_index(uint32_t width, const zo_coordinate_rect &r, const atbx_byte_grid *mask,
                    const atbx_byte_grid *weights, Fn &&fn) {
    for (int32_t row = r.top; row < r.bottom; ++row)
        for (int32_t column = r.left; column < r.right; ++column) {
            if (mask && byte_at(mask, row, column) == 0) continue;
            const uint32_t w = weights ? byte_at(weights, row, column) : 1;
            fn(size_t(row) * width + size_t(column), w);
        }
}

// Calls fn(cell, weight) likewise.
template <typename Cell, typename Fn>
void for_each_cell(const Cell *cells, uint32_t width, const zo_coordinate_rect &r,
                   const atbx_byte_grid *mask, const atbx_byte_grid *weights, Fn &&fn) {
    for_each_index(width, r, mask, weights, [&](size_t i, uint32_t w) { fn(cells[i], w); });
}

// One cell's corrected levels (bins 0..255) into a region histogram.
inline void count_cell(kvo_histogram &out, uint32_t r, uint32_t g, uint32_t b, uint32_t w) {
    out.sum[((r + g + b) * 85) >> 8] += w;
    out.channels[r] += w;
    out.channels[g] += w;
    out.channels[b] += w;
    out.luma[(r + 2 * g + b) >> 2] += w;
}

}  // namespace atbx_region
