// The quick grey world's sums by the statistics pass's runs of cells.
#include "awb/awb_grey_world_sums.h"

#include <algorithm>

#include "awb/awb_candidate_scan.h"

namespace zo {

bool awb_grey_world_sums_fast(const awb_grey_world_pass &p, awb_state &awb) {
    const candidate_grids &grids = *p.grids;
    // Another exposure's grid would be a second place to find a cell, and
    // the run test writes its verdicts into the usage map.
    if (grids.count != 1 || !awb.usage_map) return awb_grey_world_sums_plain(p, awb);
    const rgbs_grid &grid = *p.grid;
    const awb_candidate_test test(candidate_limits(awb, p.dark, p.upper),
                                  static_cast<uint8_t>(grids.exposure[0]));
    awb_candidate_sums sums{0, 0, 0, 0, {0, 0, 0}};
    scan_runs(grid, awb.config.block, [&](uint32_t first, uint32_t n) {
        awb_sum_candidates(grids.cells[0] + first, n, test, awb.usage_map + first, sums);
    });
    awb.candidate_count = sums.count;
    awb.grey_sums[0] = sums.r;
    awb.grey_sums[1] = sums.g;
    awb.grey_sums[2] = sums.b;
    // The one grid looked in is the default exposure's unless that one has
    // no cells and another of its size stands in.
    if (p.colour) {
        std::copy_n(sums.colour, 3, p.colour->sums);
        p.colour->summed = grids.cells[0] == grid.cells;
    }
    return region_has_rows(grid, awb.config.block);
}

ZO_KVO_KERNEL_TABLE_ENTRY(awb_grey_world_sums, awb_grey_world_sums_plain, awb_grey_world_sums_fast,
                          awb_grey_world_sums_fast);

}  // namespace zo
