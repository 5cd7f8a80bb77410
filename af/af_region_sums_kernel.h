// The accumulation of overlapping regions' sums: the plain cell-by-cell pass
// and its fast form, which gives the same sums and the same cells at each
// maximum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "af/af_state.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// One frame's pass over the window's cells of the AF grid. Each block of
// region_width cells in a row belongs to its own region and, as its right
// half, to the region to its left.
struct af_overlap_pass {
    const int32_t *fv1;
    const int32_t *fv2;      // or NULL
    const rgbs_cell *cells;  // or NULL: no luminance or saturation
    const uint8_t *luma;     // or NULL: no luminance
    uint32_t grid_width;
    uint32_t origin_x;
    uint32_t origin_y;
    uint32_t region_width;
    uint32_t region_height;
    uint32_t columns;
    uint32_t last_region;
    uint32_t rows_end;  // rows of the grid extent
    uint32_t cols_end;  // columns of the grid extent
};

// Adds every cell of the pass into the work block's sums and the maxima of
// rs, whose arrays start cleared.
void af_accumulate_overlapped_plain(const af_overlap_pass &p, af_work_block &work,
                                    af_region_statistics &rs);

// Whether the fast form takes the pass itself: light (cells and luma both
// given) and every region index within the region count.
bool af_overlap_fast_applies(const af_overlap_pass &p, uint32_t region_count);

// The same sums and maxima: where the fast form applies (with the pass's
// last region ending the count), blocks are summed once per row in registers
// and merged into both their regions in the order the plain pass visits
// them; otherwise it takes the plain pass.
void af_accumulate_overlapped_fast(const af_overlap_pass &p, af_work_block &work,
                                   af_region_statistics &rs);

extern kernel::family<decltype(&af_accumulate_overlapped_plain)> af_accumulate_overlapped;

}  // namespace zo
