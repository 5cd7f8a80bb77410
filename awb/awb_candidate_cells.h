// The grey-candidate test cell by cell and the walks over the region of
// interest that the statistics pass and the quick grey world share, in their
// plain forms and their fast ones.
#pragma once

#include <algorithm>
#include <cstdint>

#include "awb/awb_candidate_scan.h"
#include "awb/awb_chains.h"
#include "awb/awb_frame_inputs.h"
#include "awb/awb_state.h"

namespace zo {

inline uint32_t green_of(const rgbs_cell &c) {
    return (uint32_t{c.gr} + c.gb) >> 1;
}

inline bool passes(const rgbs_cell &c, const awb_state &awb, uint8_t dark, uint8_t upper) {
    if (c.saturation > awb.config.block.saturated_count_limit) return false;
    const uint32_t g = green_of(c);
    if (!(dark < g && g < upper)) return false;
    if (!(c.r < upper && c.b < upper)) return false;
    const uint32_t *bound = awb.config.chromaticity_bounds;
    const uint32_t r = uint32_t{c.r} * 1024u, b = uint32_t{c.b} * 1024u;
    return g * bound[awb_bound_rg_min] < r && g * bound[awb_bound_bg_min] < b &&
           r < g * bound[awb_bound_rg_max] && b < g * bound[awb_bound_bg_max];
}

inline uint64_t cell_count(const rgbs_grid &grid) {
    return uint64_t{grid.width} * grid.height;
}

inline bool region_has_rows(const rgbs_grid &grid, const awb_tuning_block &b) {
    return int64_t{b.roi_margins[1]} < int64_t{grid.height} - int64_t{b.roi_margins[3]};
}

// Calls visit(cell index, column offset in the region) over the region of
// interest in row-major order; false when its row range is empty.
template <typename Visit>
inline bool scan_region(const rgbs_grid &grid, const awb_tuning_block &b, Visit &&visit) {
    const int64_t width = grid.width, height = grid.height;
    const int64_t top = b.roi_margins[1], row_end = height - int64_t{b.roi_margins[3]};
    const int64_t left = b.roi_margins[0], column_end = width - int64_t{b.roi_margins[2]};
    if (!region_has_rows(grid, b)) return false;
    for (int64_t row = top; row < row_end; ++row)
        for (int64_t column = left; column < column_end; ++column)
            visit(static_cast<uint32_t>(row * width + column),
                  static_cast<uint32_t>(column - left));
    return true;
}

// Calls visit(first cell index, count) over the region of interest, row by
// row in runs of at most a candidate run's length: each run starts at a
// column offset that is a multiple of the run's length.
static_assert(awb_candidate_run::capacity % awb_chain_count == 0);
template <typename Visit>
inline void scan_runs(const rgbs_grid &grid, const awb_tuning_block &b, Visit &&visit) {
    const int64_t width = grid.width, height = grid.height;
    const int64_t top = b.roi_margins[1], row_end = height - int64_t{b.roi_margins[3]};
    const int64_t left = b.roi_margins[0], column_end = width - int64_t{b.roi_margins[2]};
    for (int64_t row = top; row < row_end; ++row)
        for (int64_t column = left; column < column_end;) {
            const int64_t n = std::min<int64_t>(awb_candidate_run::capacity, column_end - column);
            visit(static_cast<uint32_t>(row * width + column), static_cast<uint32_t>(n));
            column += n;
        }
}

// The frame colour's sums (awb_frame_colour_sums) as a pass over the
// candidates took them of the default exposure's cells on the way; not
// summed where the pass did not.
struct awb_taken_colour {
    uint64_t sums[3] = {0, 0, 0};
    bool summed = false;
};

inline awb_candidate_limits candidate_limits(const awb_state &awb, uint8_t dark, uint8_t upper) {
    const uint32_t *bound = awb.config.chromaticity_bounds;
    return {awb.config.block.saturated_count_limit,
            dark,
            upper,
            bound[awb_bound_rg_min],
            bound[awb_bound_bg_min],
            bound[awb_bound_rg_max],
            bound[awb_bound_bg_max]};
}

// The exposures whose grids a cell is looked up in, in order: another
// exposure's cell at an index is the same place only in a grid of the
// reference's size. Found once per pass rather than per cell.
struct candidate_grids {
    const rgbs_grid *reference = nullptr;
    uint32_t count = 0;
    const rgbs_cell *cells[awb_max_exposures];
    int32_t exposure[awb_max_exposures];

    explicit candidate_grids(const awb_frame_inputs &in) : reference(awb_default_grid(in)) {
        if (!reference) return;
        for (uint32_t e = 0; e < in.exposure_count && e < awb_max_exposures; ++e) {
            const rgbs_grid *grid = in.exposures[e].grid;
            if (!grid || !grid->cells || grid->width != reference->width ||
                grid->height != reference->height)
                continue;
            cells[count] = grid->cells;
            exposure[count++] = static_cast<int32_t>(e);
        }
    }
};

[[gnu::always_inline]] inline const rgbs_cell *grey_candidate(const candidate_grids &grids,
                                                              awb_state &awb, uint32_t index,
                                                              uint8_t dark, uint8_t upper,
                                                              int32_t &exposure) {
    exposure = 255;
    const rgbs_cell *found = nullptr;
    if (grids.reference && index < cell_count(*grids.reference)) {
        for (uint32_t k = 0; k < grids.count; ++k) {
            if (passes(grids.cells[k][index], awb, dark, upper)) {
                found = &grids.cells[k][index];
                exposure = grids.exposure[k];
                break;
            }
        }
    }
    if (awb.usage_map && index < awb.cell_capacity)
        awb.usage_map[index] = static_cast<uint8_t>(exposure);
    return found;
}

}  // namespace zo
