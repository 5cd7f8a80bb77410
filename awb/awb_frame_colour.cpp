// The colour of the whole frame: R/G and B/G over the default exposure's
// cells in the region of interest that did not clip, whatever their
// chromaticity or level. The grey candidates' sums keep to the box around the
// locus and below the candidates' upper level, and which cells those take
// changes with the light: under a warmer lamp the brighter cells leave by
// their red, and a light that moved the white by twelve degrees moved the
// candidates' grey world by one. The frame's colour moves with the light.
// The fast forms of the statistics pass and of the quick grey world load the
// same cells every estimate or tracking frame and take the sums on the way;
// where neither did, for these inputs in this run, the cells are walked here.
#include <algorithm>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_state.h"

namespace zo {

namespace {

// The sums the statistics pass took, where they are of these inputs in this
// run; they serve once.
bool take_kept_sums(const awb_frame_inputs &in, const rgbs_grid &grid, awb_state &awb,
                    uint64_t sums[3]) {
    awb_frame_colour_sums &kept = awb.frame_colour_sums;
    const bool same = kept.known && kept.inputs == &in && kept.cells == grid.cells &&
                      kept.width == grid.width && kept.height == grid.height &&
                      kept.run == awb.frame_counter;
    kept.known = 0;
    if (same) std::copy_n(kept.sums, 3, sums);
    return same;
}

}  // namespace

bool awb_frame_colour(const awb_frame_inputs &in, awb_state &awb, float out[2]) {
    out[0] = out[1] = 0.0f;
    const rgbs_grid *grid = awb_default_grid(in);
    if (!grid || !grid->cells || cell_count(*grid) > awb.cell_capacity) {
        awb.frame_colour_sums.known = 0;
        return false;
    }
    const awb_tuning_block &b = awb.config.block;
    constexpr uint8_t clipped = 255;
    uint64_t sums[3] = {0, 0, 0};
    if (!take_kept_sums(in, *grid, awb, sums))
        scan_region(*grid, b, [&](uint32_t index, uint32_t) {
            const rgbs_cell &c = grid->cells[index];
            if (c.saturation > b.saturated_count_limit || c.gr == clipped || c.gb == clipped ||
                c.r == clipped || c.b == clipped)
                return;
            sums[0] += c.r;
            sums[1] += green_of(c);
            sums[2] += c.b;
        });
    if (sums[1] == 0) return false;
    out[0] = static_cast<float>(double(sums[0]) / double(sums[1]));
    out[1] = static_cast<float>(double(sums[2]) / double(sums[1]));
    return true;
}

}  // namespace zo
