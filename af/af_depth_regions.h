// The depth regions' cells, gathered from the sub-grid's cells in descending
// defocus: the plain scan of every cell for every region, and a fast form that
// hands each cell to the few regions that hold it, in the same order.
#pragma once

#include <cstdint>

#include "af/af_depth_state.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// A sub-grid cell in the sorted order, with its place and values looked up;
// a cell of no valid index has row and column UINT32_MAX.
struct depth_sorted_cell {
    uint32_t row;
    uint32_t column;
    int32_t value;
    uint8_t confidence;
    int32_t saturation;
};

// The region positions of a layout along one axis: starts 0, step, ... while
// the region fits.
inline uint32_t depth_region_positions(uint32_t cells, uint32_t window, uint32_t step) {
    return cells < window || step == 0 ? 0 : (cells - window) / step + 1;
}

// A region's cells in descending defocus with their confidences, and the sum
// of their saturations.
struct depth_region_cells {
    const int32_t *value;
    const uint8_t *confidence;
    uint32_t m;
    int64_t saturation;
};

// Where the gathered regions go, one call each in the order of their
// positions, row by row.
struct depth_region_sink {
    void (*take)(void *context, const depth_region_cells &cells);
    void *context;
};

// Gathers every region position's cells of the sorted sub-grid, at most
// af_depth_max_regions, into the sink; the rows of positions the layout has.
// The plain form scans every cell for every region.
uint32_t depth_gather_regions_plain(const depth_sorted_cell *sorted, uint32_t n,
                                    const af_depth_layout &d, const depth_region_sink &sink);

// The fast form: the regions binned by depth_bin_regions_fast, or the plain
// scan where it declines.
uint32_t depth_gather_regions_fast(const depth_sorted_cell *sorted, uint32_t n,
                                   const af_depth_layout &d, const depth_region_sink &sink);

extern kernel::family<decltype(&depth_gather_regions_plain)> depth_gather_regions;

// Every region position's cells in the sorted order, positions row by row.
struct depth_region_bins {
    static constexpr uint32_t capacity = 32;
    int32_t value[af_depth_max_regions][capacity];
    uint8_t confidence[af_depth_max_regions][capacity];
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

// The same order by a radix sort. False, with to untouched, when the indices
// do not strictly ascend in from (or n is more than the sub-grid holds).
bool depth_sort_cells_radix(const depth_cell *from, uint32_t n, depth_cell *to);

// The fast form: the radix sort, or the comparison sort where it declines.
void depth_sort_cells_fast(const depth_cell *from, uint32_t n, depth_cell *to);

extern kernel::family<decltype(&depth_sort_cells_plain)> depth_sort_cells;

}  // namespace zo
