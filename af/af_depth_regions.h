// The depth regions' cells, gathered from the sub-grid's cells in descending
// defocus: the plain scan of every cell for every region, and a fast form that
// hands each cell to the few regions that hold it, in the same order.
#pragma once

#include <cstdint>

#include "af/af_depth_state.h"

namespace zo {

// A sub-grid cell in the sorted order, with its place and values looked up;
// a cell of no valid index has row and column UINT32_MAX.
struct depth_sorted_cell {
    uint32_t row;
    uint32_t column;
    int32_t value;
    uint32_t confidence;
    int32_t saturation;
};

// The region positions of a layout along one axis: starts 0, step, ... while
// the region fits.
inline uint32_t depth_region_positions(uint32_t cells, uint32_t window, uint32_t step) {
    return cells < window || step == 0 ? 0 : (cells - window) / step + 1;
}

// Every region position's cells in the sorted order, positions row by row.
struct depth_region_bins {
    static constexpr uint32_t capacity = 32;
    int32_t value[af_depth_max_regions][capacity];
    uint32_t confidence[af_depth_max_regions][capacity];
    int64_t saturation[af_depth_max_regions];
    uint32_t m[af_depth_max_regions];
};

// Fills bins for the layout's positions; false when they are more than the
// bins hold or a region has more cells than a bin does (the plain scan then
// gathers them).
bool depth_bin_regions_fast(const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                            depth_region_bins &bins);

// The n cells of from into to in descending defocus, equal values in
// ascending index, by comparisons.
void depth_sort_cells_plain(const depth_cell *from, uint32_t n, depth_cell *to);

// The same order by a radix sort. False, with to
// untouched, when the indices do not strictly ascend in from (or n is more
// than the sub-grid holds); the comparison sort then orders them.
bool depth_sort_cells_fast(const depth_cell *from, uint32_t n, depth_cell *to);

}  // namespace zo
