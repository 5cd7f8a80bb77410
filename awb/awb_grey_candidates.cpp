// Grey candidates: the cells of the default exposure's RGBS grid that are
// neither dark, clipped nor saturated and whose chromaticity lies in the box
// around the locus; the statistics pass over them that feeds every
// estimator, the white point of one cell at a caller's coordinate, and the
// quick grey world of the dynamic run.
#include <algorithm>
#include <cmath>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_candidate_collection.h"
#include "awb/awb_grey_world_sums.h"
#include "awb/awb_state.h"
#include "toolkit/convex_hull.h"
#include "toolkit/polygon_measure.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// The default exposure's grid when the state's buffers can hold it.
const rgbs_grid *scannable_grid(const awb_frame_inputs &in, const awb_state &awb) {
    const rgbs_grid *grid = awb_default_grid(in);
    // A missing grid and one with more cells than cell_capacity both come back as null, so callers
    // have a single failure path: forget the candidates and return result_bad_data.
    return grid && cell_count(*grid) <= awb.cell_capacity ? grid : nullptr;
}

// Drops the counts and hull of an earlier frame when there is no grid to scan. The colour sums,
// histograms and brightest cell are not touched, so after result_bad_data they may still describe
// an earlier pass.
void forget_candidates(awb_state &awb) {
    awb.candidate_count = 0;
    awb.level_count = awb.numbered_count = 0;
    destroy_polygon(awb.hull);
    // The pointer must be cleared with the polygon, because the next pass destroys awb.hull again
    // before building a new one.
    awb.hull = nullptr;
    awb.hull_area = 0.0;
}

}  // namespace

// The limit is linear in the total gain, rounded by adding 0.5 before truncation, then held to
// 0..32 so that it fits the uint8_t. With slope 0.5 and base 6.6, gain 8 gives 11.1 and so 11,
// while gain 100 gives 57.1 and is cut to 32.
uint8_t awb_dark_limit(const awb_frame_inputs &in, const awb_state &awb) {
    const awb_tuning_block &b = awb.config.block;
    const float v = in.default_total_gain * b.dark_limit_slope + b.dark_limit_base + 0.5f;
    return static_cast<uint8_t>(std::clamp(saturating_trunc<int32_t>(v), 0, 32));
}

namespace {

// For 64 bins, 2 * 64 * 64 / 9 is 910.2, floored to 910, and the norm is 1 / 2730. The product is
// formed in double, so squaring the bin count cannot wrap in 32 bits.
float flatness_norm(uint32_t bins) {
    return static_cast<float>(1.0 / (3.0 * std::floor(2.0 * double(bins) * double(bins) / 9.0)));
}

// The AF filter response of the default exposure where it covers the grid
// cell for cell.
const int32_t *sharpness_response(const awb_frame_inputs &in, const rgbs_grid &grid) {
    const af_grid *af = in.exposures[awb_default_exposure(in)].af;
    // Equal width and height let one cell index address both grids. Otherwise the pass receives
    // null instead of a response.
    return af && af->filter_response_1 && af->width == grid.width && af->height == grid.height
               ? af->filter_response_1
               : nullptr;
}

// Clears what the pass is about to fill, the hull with it.
void reset_collection(awb_state &awb, uint32_t *hist, uint32_t bins) {
    awb.level_count = awb.numbered_count = 0;
    // These zeros stay as the result when the pass finds no best cell, since store_collection then
    // writes nothing here.
    std::fill_n(awb.brightest_cell, 3, 0u);
    // The three channel histograms lie one after another in a single block, and 3ull keeps the
    // product from wrapping in 32 bits.
    std::fill_n(hist, 3ull * bins, 0u);
    for (awb_estimator e :
         {awb_grey_world, awb_histogram_support, awb_weighted_grey_world, awb_p_norm})
        awb.estimates[e].weight = 1.0f;
    // build_candidate_hull overwrites awb.hull without freeing it, so the old hull has to go
    // before that.
    destroy_polygon(awb.hull);
    awb.hull = nullptr;
}

// The frame colour's sums, of these inputs in this run.
void keep_frame_colour(const awb_frame_inputs &in, const rgbs_grid &grid, awb_state &awb,
                       const awb_taken_colour &colour) {
    // Returning here leaves known at 0, as both callers clear it before they scan.
    if (!colour.summed) return;
    awb_frame_colour_sums &kept = awb.frame_colour_sums;
    // Only the address of the inputs is stored, so the record must not be used once they are gone.
    // Cells, size and run number are kept beside it to identify what the sums were taken from.
    kept.inputs = &in;
    kept.cells = grid.cells;
    kept.width = grid.width;
    kept.height = grid.height;
    kept.run = awb.frame_counter;
    std::copy_n(colour.sums, 3, kept.sums);
    kept.known = 1;
}

// Copies the pass's local sums into the state. It has to run before build_candidate_hull, which
// reads awb.candidate_count when it falls back to the full candidate list.
void store_collection(awb_state &awb, const awb_collected_sums &sums) {
    std::copy_n(sums.weighted, 3, awb.weighted_sums);
    sums.powers.total(awb.p_norm_sums);
    std::copy_n(sums.grey, 3, awb.grey_sums);
    awb.candidate_count = sums.candidate_count;
    if (sums.best) {
        awb.brightest_cell[0] = sums.best->r;
        awb.brightest_cell[1] = green_of(*sums.best);
        awb.brightest_cell[2] = sums.best->b;
    }
}

// The hull of the candidates and its area, from the first sights where the
// pass listed them at the start of the hull's scratch. From eight points on
// neither list can overflow the coarse hull's eight vertices, so both give
// the same hull.
result_code build_candidate_hull(awb_state &awb, const awb_collected_sums &sums) {
    polygon_vertex *const scratch = static_cast<polygon_vertex *>(awb.hull_scratch);
    const uint32_t unique_count = sums.first_sight_count;
    // The first sights occupy the front of the scratch and the hull's working space follows them.
    // At 12 bytes a vertex, 100 sights take 1200 bytes, so the work starts at scratch + 100 with
    // 1200 bytes less. If the remainder is too small, the full candidate list is used and the
    // whole scratch is free for work.
    const size_t unique_bytes = size_t{unique_count} * sizeof(polygon_vertex);
    if (sums.first_sights == scratch && unique_count >= 8 &&
        convex_polygon_scratch_size_for_mode(static_cast<int32_t>(unique_count), 1) +
                unique_bytes <=
            awb.hull_scratch_size)
        awb.hull =
            create_convex_polygon(sums.first_sights, static_cast<int32_t>(unique_count), 1,
                                  scratch + unique_count, 1, awb.hull_scratch_size - unique_bytes);
    else
        awb.hull = create_convex_polygon(awb.candidates, static_cast<int32_t>(awb.candidate_count),
                                         1, scratch, 1, awb.hull_scratch_size);
    // Zeroed before the null test so that a failed hull does not leave the previous frame's area
    // behind.
    awb.hull_area = 0.0;
    if (!awb.hull) return result_bad_data;
    // Gives the hull the same vertex order as the light gamuts, whose merged segments it is later
    // united with.
    enforce_vertices_left_to_right_order(awb.hull);
    awb.hull_area = area_convex_polygon(awb.hull);
    return result_ok;
}

}  // namespace

const rgbs_cell *awb_grey_candidate(const awb_frame_inputs &in, awb_state &awb, uint32_t index,
                                    uint8_t dark, uint8_t upper, int32_t &exposure) {
    // The grids are gathered anew for this one lookup; passes over many cells build
    // candidate_grids once and reuse it.
    return grey_candidate(candidate_grids(in), awb, index, dark, upper, exposure);
}

result_code awb_collect_candidates(const awb_frame_inputs &in, awb_state &awb) {
    // Cleared ahead of every exit, so a failed pass cannot leave an earlier frame's colour marked
    // as known.
    awb.frame_colour_sums.known = 0;
    const rgbs_grid *grid = scannable_grid(in, awb);
    if (!grid) {
        forget_candidates(awb);
        return result_bad_data;
    }
    const uint32_t bins = awb.buffers.histogram_bins;
    uint32_t *hist = awb.buffers.level_histograms;
    // Leaves before anything is reset, so unlike the missing grid above, this failure keeps the
    // earlier candidates and hull.
    if (bins == 0 || !hist) return result_bad_argument;
    reset_collection(awb, hist, bins);
    const candidate_grids grids(in);
    // The last member splits the histogram block by channel: with 64 bins the channels start at 0,
    // 64 and 128.
    const awb_candidate_pass pass{grid,
                                  &grids,
                                  sharpness_response(in, *grid),
                                  awb_dark_limit(in, awb),
                                  awb.config.block.upper_level_limit,
                                  awb.config.block.p_norm_exponent,
                                  flatness_norm(bins),
                                  {hist, hist + bins, hist + 2 * bins}};
    awb_collected_sums sums;
    awb_candidate_collection(pass, awb, sums);
    store_collection(awb, sums);
    keep_frame_colour(in, *grid, awb, sums.colour);
    // The sums are already stored by now, so result_bad_data from here means that no hull could be
    // made, not that the state is unchanged.
    return build_candidate_hull(awb, sums);
}

result_code awb_coordinate_white_point(const awb_frame_inputs &in, awb_state &awb,
                                       const awb_white_coordinate &coordinate, float out[4]) {
    const rgbs_grid *grid = awb_default_grid(in);
    if (!grid) return result_bad_argument;
    const uint8_t dark = awb_dark_limit(in, awb);
    // Coordinates are fractions of 8192 across the grid, whatever its size. On a grid 64 cells
    // wide, x = 4096 gives column 32 and x = 8191 gives 63, so the clamp keeps the column and row
    // inside the grid.
    const uint32_t x = static_cast<uint32_t>(std::clamp(coordinate.x, 0, 8191));
    const uint32_t y = static_cast<uint32_t>(std::clamp(coordinate.y, 0, 8191));
    const uint32_t index = ((grid->height * y) >> 13) * grid->width + ((grid->width * x) >> 13);
    int32_t exposure = 255;
    const rgbs_cell *cell =
        awb_grey_candidate(in, awb, index, dark, awb.config.block.upper_level_limit, exposure);
    // A cell that is no grey candidate yields result_failed and leaves out unwritten.
    if (!cell) return result_failed;
    const float g = static_cast<float>(green_of(*cell));
    // The red and blue ratios to green are written twice, as pairs in out[0..1] and out[2..3].
    out[0] = out[2] = static_cast<float>(cell->r) / g;
    out[1] = out[3] = static_cast<float>(cell->b) / g;
    return result_ok;
}

result_code awb_grey_world_quick(const awb_frame_inputs &in, awb_state &awb) {
    awb.frame_colour_sums.known = 0;
    const rgbs_grid *grid = scannable_grid(in, awb);
    if (!grid) {
        forget_candidates(awb);
        return result_bad_data;
    }
    // Only what the quick scan counts is cleared; no hull is built on this path.
    awb.candidate_count = 0;
    awb.level_count = awb.numbered_count = 0;
    std::fill_n(awb.grey_sums, 3, 0u);
    const uint8_t dark = awb_dark_limit(in, awb);
    const uint8_t upper = awb.config.block.upper_level_limit;
    const candidate_grids grids(in);
    awb_taken_colour colour;
    const bool scanned = awb_grey_world_sums({grid, &grids, dark, upper, &colour}, awb);
    // Kept before the candidate test below, so the frame colour stays available to the run even
    // when the grey world is rejected.
    keep_frame_colour(in, *grid, awb, colour);
    // The green sum is the divisor below, hence the zero test. On rejection the grey world
    // estimate keeps its previous point.
    if (!scanned || awb.candidate_count < awb.config.block.min_candidate_count ||
        awb.grey_sums[1] == 0)
        return result_bad_data;
    const float g = static_cast<float>(awb.grey_sums[1]);
    // Sums of 1200, 2000 and 900 give the point (0.6, 0.45).
    awb.estimates[awb_grey_world].point.x = static_cast<float>(awb.grey_sums[0]) / g;
    awb.estimates[awb_grey_world].point.y = static_cast<float>(awb.grey_sums[2]) / g;
    return result_ok;
}

}  // namespace zo

using namespace zo;

extern "C" const rgbs_cell *awb_cell_is_grey_candidate(atbx_frame *frame, awb_state *awb,
                                                       uint32_t cell_index, uint8_t dark_limit,
                                                       uint8_t upper_limit,
                                                       int32_t *exposure_index) {
    // 255 is what the caller gets when there is no state to look in, because the index is written
    // even if no cell is returned.
    int32_t exposure = 255;
    const rgbs_cell *cell =
        awb ? awb_grey_candidate(awb_read_frame_inputs(zo::frame_view(frame)), *awb, cell_index,
                                 dark_limit, upper_limit, exposure)
            : nullptr;
    if (exposure_index) *exposure_index = exposure;
    return cell;
}

extern "C" result_code awb_collect_grey_candidates(atbx_frame *frame, awb_state *awb) {
    if (!awb) return result_bad_data;
    const result_code rc =
        awb_collect_candidates(awb_read_frame_inputs(zo::frame_view(frame)), *awb);
    // The inputs end here: the caller may change the cells before it asks for
    // the frame colour.
    awb->frame_colour_sums.known = 0;
    return rc;
}

extern "C" result_code awb_white_point_from_coordinate(atbx_frame *frame, awb_state *awb,
                                                       const awb_white_coordinate *coordinate,
                                                       float out[4]) {
    // Only the pointers need checking here, since out-of-range coordinates are clamped during the
    // lookup.
    if (!awb || !coordinate || !out) return result_bad_argument;
    return awb_coordinate_white_point(awb_read_frame_inputs(zo::frame_view(frame)), *awb,
                                      *coordinate, out);
}

extern "C" result_code awb_quick_grey_world(atbx_frame *frame, awb_state *awb) {
    if (!awb) return result_bad_data;
    const result_code rc = awb_grey_world_quick(awb_read_frame_inputs(zo::frame_view(frame)), *awb);
    // The inputs end here, as after the statistics pass.
    awb->frame_colour_sums.known = 0;
    return rc;
}
