// A sorted cell lies in the regions whose starts along each axis are the
// multiples of the step within a window's length before it: a few of them,
// found by division instead of by testing every region. Cells are handed out
// in the sorted order, so every bin keeps the order the plain scan gives, and
// sums of integers are the same in any order.
#include <algorithm>

#include "af/af_depth_regions.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// The positions [first, last) along one axis whose region holds place at.
ZO_KVO_KERNEL_BODY void holders(uint32_t at, uint32_t window, uint32_t step, uint32_t positions,
                                uint32_t &first, uint32_t &last) {
    first = at + 1 > window ? (at + 1 - window + step - 1) / step : 0;
    last = std::min(at / step + 1, positions);
}

ZO_KVO_KERNEL_BODY bool bin_body(const depth_sorted_cell *sorted, uint32_t n,
                                 const af_depth_layout &d, depth_region_bins &bins) {
    const uint32_t across = depth_region_positions(d.columns, d.window_columns, d.column_step);
    const uint32_t down = depth_region_positions(d.rows, d.window_rows, d.row_step);
    if (uint64_t{across} * down > af_depth_max_regions) return false;
    const uint32_t count = across * down;
    std::fill_n(bins.m, count, 0u);
    std::fill_n(bins.saturation, count, int64_t{0});
    // The holders of every row and column, found once for all the cells.
    uint8_t row_first[af_depth_max_cells], row_last[af_depth_max_cells];
    uint8_t column_first[af_depth_max_cells], column_last[af_depth_max_cells];
    if (d.rows > af_depth_max_cells || d.columns > af_depth_max_cells) return false;
    for (uint32_t r = 0; r < d.rows; ++r) {
        uint32_t first, last;
        holders(r, d.window_rows, d.row_step, down, first, last);
        row_first[r] = uint8_t(first);
        row_last[r] = uint8_t(last);
    }
    for (uint32_t c = 0; c < d.columns; ++c) {
        uint32_t first, last;
        holders(c, d.window_columns, d.column_step, across, first, last);
        column_first[c] = uint8_t(first);
        column_last[c] = uint8_t(last);
    }
    for (uint32_t j = 0; j < n; ++j) {
        const depth_sorted_cell &cell = sorted[j];
        // Past the sub-grid (or of no valid index): in no region.
        if (cell.row >= d.rows || cell.column >= d.columns) continue;
        const uint32_t c_first = column_first[cell.column], c_last = column_last[cell.column];
        for (uint32_t r = row_first[cell.row]; r < row_last[cell.row]; ++r) {
            for (uint32_t c = c_first; c < c_last; ++c) {
                const uint32_t b = r * across + c;
                const uint32_t m = bins.m[b];
                if (m == depth_region_bins::capacity) return false;
                bins.value[b][m] = cell.value;
                bins.confidence[b][m] = cell.confidence;
                bins.saturation[b] += cell.saturation;
                bins.m[b] = m + 1;
            }
        }
    }
    return true;
}

ZO_KVO_KERNEL_VARIANTS(bool, bin,
                       (const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                        depth_region_bins &bins),
                       (sorted, n, d, bins))

}  // namespace

bool depth_bin_regions_fast(const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                            depth_region_bins &bins) {
    if (d.window_rows == 0 || d.window_columns == 0 || d.row_step == 0 || d.column_step == 0)
        return false;
    return ZO_KVO_KERNEL_PICK(bin)(sorted, n, d, bins);
}

}  // namespace zo
