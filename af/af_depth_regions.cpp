// The depth regions' cells, plain: the sub-grid's cells in descending defocus
// by a comparison sort, and each region's gathered by a scan of every cell.
#include <algorithm>
#include <cstring>

#include "af/af_depth_regions.h"

namespace zo {

namespace {

// Cells by value, descending; equal values by cell index, so that the order
// is the same on every platform. A function object, so that the sort inlines
// it.
struct by_value_descending {
    bool operator()(const depth_cell &a, const depth_cell &b) const {
        if (a.value != b.value) return a.value > b.value;
        return a.index < b.index;
    }
};

}  // namespace

void depth_sort_cells_plain(const depth_cell *from, uint32_t n, depth_cell *to) {
    // No cells may come with no arrays, which memcpy must not be given.
    if (n == 0) return;
    std::memcpy(to, from, size_t{n} * sizeof(depth_cell));
    std::sort(to, to + n, by_value_descending{});
}

uint32_t depth_gather_regions_plain(const depth_sorted_cell *sorted, uint32_t n,
                                    const af_depth_layout &d, const depth_region_sink &sink) {
    int32_t value[af_depth_max_cells];
    uint8_t confidence[af_depth_max_cells];
    uint32_t count = 0, region_rows = 0;
    for (uint32_t r0 = 0; r0 + d.window_rows <= d.rows; r0 += d.row_step) {
        ++region_rows;
        for (uint32_t c0 = 0; c0 + d.window_columns <= d.columns; c0 += d.column_step) {
            if (count >= af_depth_max_regions) break;
            uint32_t m = 0;
            int64_t saturation = 0;
            // Every cell is written at the next place and kept only when it
            // lies in the region: no branch on where the sorted cells fall.
            for (uint32_t j = 0; j < n; ++j) {
                const depth_sorted_cell &cell = sorted[j];
                const uint32_t inside = uint32_t(cell.row - r0 < d.window_rows) &
                                        uint32_t(cell.column - c0 < d.window_columns);
                value[m] = cell.value;
                confidence[m] = cell.confidence;
                saturation += int64_t{cell.saturation} & -int64_t{inside};
                m += inside;
            }
            sink.take(sink.context, {value, confidence, m, saturation});
            ++count;
        }
    }
    return region_rows;
}

}  // namespace zo
