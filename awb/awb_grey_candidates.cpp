// Grey candidates: the cells of the default exposure's RGBS grid that are
// neither dark, clipped nor saturated and whose chromaticity lies in the box
// around the locus; the statistics pass over them that feeds every
// estimator, the white point of one cell at a caller's coordinate, and the
// quick grey world of the dynamic run.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_candidate_scan.h"
#include "awb/awb_grey_world_sums.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_p_norm_sums.h"
#include "awb/awb_state.h"
#include "toolkit/convex_hull.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/polygon_measure.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// 1/G for the 8-bit green levels; the candidate test keeps 0 out.
constexpr std::array<float, 256> reciprocal_table = [] {
    std::array<float, 256> t{};
    for (int i = 1; i < 256; ++i) t[i] = 1.0f / static_cast<float>(i);
    return t;
}();

// The default exposure's grid when the state's buffers can hold it.
const rgbs_grid *scannable_grid(const awb_frame_inputs &in, const awb_state &awb) {
    const rgbs_grid *grid = awb_default_grid(in);
    return grid && cell_count(*grid) <= awb.cell_capacity ? grid : nullptr;
}

void forget_candidates(awb_state &awb) {
    awb.candidate_count = 0;
    awb.level_count = awb.numbered_count = 0;
    destroy_polygon(awb.hull);
    awb.hull = nullptr;
    awb.hull_area = 0.0;
}

// Balance and flatness of a cell under the reference gains: how alike its
// channels are once the 5500 K light is neutral.
float reference_weight(const awb_state &awb, uint32_t r, uint32_t g, uint32_t b, float norm) {
    const float *gain = awb.config.reference_gains;
    if (gain[0] == -1.0f) return 1.0f;
    const float rr = gain[0] * static_cast<float>(r), gg = gain[1] * static_cast<float>(g),
                bb = gain[2] * static_cast<float>(b);
    const float mean = (rr + gg + bb) * 0.3333f;
    const float balance = std::min({rr, gg, bb}) / std::max({rr, gg, bb});
    const float spread =
        (rr - mean) * (rr - mean) + (gg - mean) * (gg - mean) + (bb - mean) * (bb - mean);
    const float flatness = 1.0f - std::sqrt(spread * norm);
    return balance * flatness;
}

// 1 on the locus, falling to 0 at one band width from it.
float locus_weight(const awb_state &awb, const polygon_vertex &candidate) {
    const chromaticity_characterization *cc = awb.config.chromaticity;
    if (!cc || !awb.config.band_widths_valid) return 1.0f;
    const float at[2] = {candidate.x, candidate.y};
    const float t = awb_sensor_rgb_to_cct_segment_fast(cc, at);
    const polygon_vertex p = lv::locus_at(*cc, t);
    const float on_locus[2] = {p.x, p.y};
    const float d = euclidean_distance(on_locus, at);
    const int32_t last = lv::count(*cc) - 1;
    const int32_t k = std::clamp(saturating_trunc<int32_t>(t), 0, last);
    return std::max(0.0f, awb.config.band_widths[k] - d) * awb.config.band_width_reciprocals[k];
}

}  // namespace

uint8_t awb_dark_limit(const awb_frame_inputs &in, const awb_state &awb) {
    const awb_tuning_block &b = awb.config.block;
    const float v = in.default_total_gain * b.dark_limit_slope + b.dark_limit_base + 0.5f;
    return static_cast<uint8_t>(std::clamp(saturating_trunc<int32_t>(v), 0, 32));
}

namespace {

// The fast pass's running results over the runs of cells, and what it
// needs beside the state to take a run's candidates.
struct run_walk {
    float weighted[3];
    uint32_t candidate_count;
    uint32_t level_count;
    uint32_t unique_count;
    uint32_t pass;
    float norm;
    polygon_vertex *unique;  // the hull's list of first sights, or none
    uint32_t *hist[3];       // the level histograms, R, G and B
};

// Adds the candidates a slot counted in this pass to the level histograms.
void add_counted(awb_level_weight_slot &slot, uint32_t pass, uint32_t *const hist[3]) {
    if (slot.pass != pass || slot.count == 0) return;
    hist[0][slot.key & 0xffu] += slot.count;
    hist[1][slot.key >> 8 & 0xffu] += slot.count;
    hist[2][slot.key >> 16 & 0xffu] += slot.count;
    slot.count = 0;
}

// A slot taken by another triple, or never filled: the weight computed. What
// it counted for the triple it held in this pass goes to the histograms first.
[[gnu::noinline]] void fill_slot(awb_level_weight_slot &slot, const awb_state &awb, uint32_t key,
                                 const polygon_vertex &candidate, const run_walk &walk) {
    add_counted(slot, walk.pass, walk.hist);
    const uint32_t r = key & 0xffu, g = key >> 8 & 0xffu, b = key >> 16 & 0xffu;
    slot = {.key = key,
            .pass = 0,
            .weight = reference_weight(awb, r, g, b, walk.norm) * locus_weight(awb, candidate),
            .number = 0,
            .count = 0};
}

// A slot that does not hold the candidate's triple numbered in this pass:
// its weight computed where it held another triple or none; a triple's first
// sight in the pass numbers it, lists the candidate for the hull and marks it
// the number's first.
[[gnu::noinline]] void number_slot(awb_level_weight_slot &slot, awb_state &awb, run_walk &walk,
                                   uint32_t key, uint32_t slot_index,
                                   const polygon_vertex &candidate, uint32_t count) {
    if (slot.key != key) fill_slot(slot, awb, key, candidate, walk);
    if (slot.pass != walk.pass) {
        if (walk.unique) walk.unique[walk.unique_count++] = candidate;
        awb.level_first[walk.level_count] = count;
        slot.number = walk.level_count++;
        slot.pass = walk.pass;
        slot.count = 0;
        awb.level_weights.numbered[slot_index / 64] |= uint64_t{1} << (slot_index % 64);
    }
}

// The key and the pass as they lie side by side in a slot, as one word.
static_assert(std::endian::native == std::endian::little);
uint64_t slot_word(uint32_t key, uint32_t pass) {
    return uint64_t{key} | uint64_t{pass} << 32;
}

bool holds_numbered(const awb_level_weight_slot &slot, uint64_t word) {
    uint64_t held;
    std::memcpy(&held, &slot, sizeof held);
    return held == word;
}

// The slot of the kept weights for a candidate's levels, numbered in this
// pass; its number becomes the candidate's.
[[gnu::always_inline]] inline awb_level_weight_slot &kept_slot(awb_state &awb, run_walk &walk,
                                                               uint32_t key, uint32_t slot_index,
                                                               const polygon_vertex &candidate,
                                                               uint32_t count) {
    awb_level_weight_slot &slot = awb.level_weights.slots[slot_index];
    if (!holds_numbered(slot, slot_word(key, walk.pass))) [[unlikely]]
        number_slot(slot, awb, walk, key, slot_index, candidate, count);
    awb.level_numbers[count] = slot.number;
    return slot;
}

// Takes the passing cells of one run in order (the scan lists them apart):
// each one's candidate, its count in its slot of the kept weights (for the
// level histograms), its number and its weighted levels, the same additions
// in the same order as the cell-by-cell form. Two loops, each holding only
// what its step needs: the candidates with their look-ups in order (a
// slot's count and numbering follow the order, and a later candidate may
// take the slot, so each weight is kept as found), then the weighted sums,
// whose additions wait on each other but on nothing else. What the look-ups
// read is held in locals, which the stores of numbers and counts could
// otherwise change for all the compiler knows. Out of the pass's body, so
// that what a candidate needs stays in registers.
[[gnu::noinline]] void take_run(const awb_candidate_run &run, awb_state &awb, run_walk &walk) {
    const uint32_t first = walk.candidate_count;
    const uint32_t taken = std::min(run.taken, awb_candidate_run::capacity);
    polygon_vertex *const candidates = awb.candidates + first;
    uint32_t *const numbers = awb.level_numbers + first;
    char *const slots = reinterpret_cast<char *>(awb.level_weights.slots);
    const uint64_t pass = uint64_t{walk.pass} << 32;
    alignas(32) float weights[awb_candidate_run::capacity];
    for (uint32_t k = 0; k < taken; ++k) {
        candidates[k] = {run.rg[k], run.bg[k], run.levels[1][k]};
        const uint32_t key = run.keys[k], offset = run.slot_offsets[k];
        awb_level_weight_slot &slot = *reinterpret_cast<awb_level_weight_slot *>(slots + offset);
        if (!holds_numbered(slot, key | pass)) [[unlikely]]
            number_slot(slot, awb, walk, key,
                        offset / static_cast<uint32_t>(sizeof(awb_level_weight_slot)),
                        candidates[k], first + k);
        numbers[k] = slot.number;
        ++slot.count;
        weights[k] = slot.weight;
    }
    float weighted_r = walk.weighted[0], weighted_g = walk.weighted[1],
          weighted_b = walk.weighted[2];
    for (uint32_t k = 0; k < taken; ++k) {
        weighted_r += run.levels[0][k] * weights[k];
        weighted_g += run.levels[1][k] * weights[k];
        weighted_b += run.levels[2][k] * weights[k];
    }
    walk.weighted[0] = weighted_r;
    walk.weighted[1] = weighted_g;
    walk.weighted[2] = weighted_b;
    walk.candidate_count = first + taken;
}

// What a statistics pass asks of every cell, fixed for the pass.
struct collection {
    const rgbs_grid *grid;
    const int32_t *response;  // the sharpness weights of the p-norm, or none
    uint8_t dark;
    uint8_t upper;
    uint32_t p;
    bool plain;  // cell by cell, weighing each candidate afresh
    float norm;
};

// What the pass builds up before it goes into the state.
struct collected_sums {
    float weighted[3] = {0.0f, 0.0f, 0.0f};
    uint32_t grey[3] = {0u, 0u, 0u};
    uint32_t candidate_count = 0;
    const rgbs_cell *best = nullptr;
    awb_p_norm_sums powers;
};

float flatness_norm(uint32_t bins) {
    return static_cast<float>(1.0 / (3.0 * std::floor(2.0 * double(bins) * double(bins) / 9.0)));
}

// The AF filter response of the default exposure where it covers the grid
// cell for cell.
const int32_t *sharpness_response(const awb_frame_inputs &in, const rgbs_grid &grid) {
    const af_grid *af = in.exposures[awb_default_exposure(in)].af;
    return af && af->filter_response_1 && af->width == grid.width && af->height == grid.height
               ? af->filter_response_1
               : nullptr;
}

// A weight depends on the candidate's three levels and the tuning alone;
// the fast form keeps it by triple from pass to pass and numbers each
// triple at its first candidate in this pass.
uint32_t begin_weight_pass(awb_state &awb, float norm) {
    return awb.level_weights.begin_pass(
        {awb.config.chromaticity,
         awb.config.band_widths,
         awb.config.band_width_reciprocals,
         awb.config.band_widths_valid ? 1u : 0u,
         {awb.config.reference_gains[0], awb.config.reference_gains[1],
          awb.config.reference_gains[2]},
         norm,
         0});
}

// Clears what the pass is about to fill, the hull with it.
void reset_collection(awb_state &awb, uint32_t *hist, uint32_t bins) {
    awb.level_count = awb.numbered_count = 0;
    std::fill_n(awb.brightest_cell, 3, 0u);
    std::fill_n(hist, 3ull * bins, 0u);
    for (awb_estimator e :
         {awb_grey_world, awb_histogram_support, awb_weighted_grey_world, awb_p_norm})
        awb.estimates[e].weight = 1.0f;
    destroy_polygon(awb.hull);
    awb.hull = nullptr;
}

// One grid to look in: the fast form tests a run of a row's cells at once
// and takes the passing ones in order.
void collect_by_runs(const candidate_grids &grids, const collection &c, awb_state &awb,
                     run_walk &walk, collected_sums &sums) {
    const awb_candidate_limits limits = candidate_limits(awb, c.dark, c.upper);
    const uint8_t exposure = static_cast<uint8_t>(grids.exposure[0]);
    const rgbs_cell *cells = grids.cells[0];
    uint32_t grey_r = 0u, grey_g = 0u, grey_b = 0u;
    uint32_t best_sum = 0;
    const rgbs_cell *best = nullptr;
    awb_candidate_run run;
    scan_runs(*c.grid, awb.config.block, [&](uint32_t first, uint32_t n) {
        awb_scan_candidates(cells + first, n, limits, exposure, awb.usage_map + first, run);
        take_run(run, awb, walk);
        // The first of the largest sums in scan order, as cell by cell.
        if (run.brightest_sum > best_sum) {
            best_sum = run.brightest_sum;
            best = cells + first + run.brightest_at;
        }
        grey_r += run.sums[0];
        grey_g += run.sums[1];
        grey_b += run.sums[2];
        if (c.response)
            awb_p_norm_add_run(sums.powers, run.r, run.g, run.b, run.keep, c.response + first, n,
                               c.p);
    });
    std::copy_n(walk.weighted, 3, sums.weighted);
    sums.grey[0] = grey_r;
    sums.grey[1] = grey_g;
    sums.grey[2] = grey_b;
    sums.candidate_count = walk.candidate_count;
    sums.best = best;
}

// The cell-by-cell walk, over every exposure of the reference's size.
void collect_by_cells(const candidate_grids &grids, const collection &c, awb_state &awb,
                      run_walk &walk, collected_sums &sums) {
    uint32_t *const hist_r = walk.hist[0], *const hist_g = walk.hist[1],
                    *const hist_b = walk.hist[2];
    const bool plain = c.plain;
    const float norm = c.norm;
    const int32_t *const response = c.response;
    const uint32_t p = c.p;
    awb_p_norm_sums &powers = sums.powers;
    // The sums build up in locals: kept in the state, each addition would
    // wait for the store of the one before (the candidate writes might alias
    // them). The same additions in the same order.
    float weighted_r = 0.0f, weighted_g = 0.0f, weighted_b = 0.0f;
    uint32_t grey_r = 0u, grey_g = 0u, grey_b = 0u;
    uint32_t candidate_count = 0;
    uint32_t best_sum = 0;
    const rgbs_cell *best = nullptr;
    // One candidate: its levels, its chromaticity and the cell it came from.
    // Inlined: a call per candidate would cost more than its work.
    const auto take = [&](uint32_t index, uint32_t column_offset, const rgbs_cell *cell, uint32_t r,
                          uint32_t g, uint32_t b, float rg, float bg, const float level[3])
        __attribute__((always_inline)) {
        polygon_vertex &candidate = awb.candidates[candidate_count];
        candidate = {rg, bg, level[1]};
        ++hist_r[r];
        ++hist_g[g];
        ++hist_b[b];
        grey_r += r;
        grey_g += g;
        grey_b += b;
        if (r + g + b > best_sum) {
            best_sum = r + g + b;
            best = cell;
        }
        const uint32_t levels = r | g << 8 | b << 16;
        const float w =
            plain ? reference_weight(awb, r, g, b, norm) * locus_weight(awb, candidate)
                  : kept_slot(awb, walk, levels | awb_level_weights::filled,
                              awb_level_weights::slot_index(levels), candidate, candidate_count)
                        .weight;
        weighted_r += level[0] * w;
        weighted_g += level[1] * w;
        weighted_b += level[2] * w;
        if (response) {
            // The filter response weighs sharp cells; taken as unsigned, and
            // its powers in double so that no product wraps.
            powers.add(column_offset, r, g, b, static_cast<uint32_t>(response[index]), p);
        }
        ++candidate_count;
    };
    scan_region(*c.grid, awb.config.block, [&](uint32_t index, uint32_t column_offset) {
        int32_t exposure = 255;
        const rgbs_cell *cell = grey_candidate(grids, awb, index, c.dark, c.upper, exposure);
        if (!cell) return;
        const uint32_t r = cell->r, g = green_of(*cell), b = cell->b;
        const float rec = reciprocal_table[g];
        const float level[3] = {static_cast<float>(r), static_cast<float>(g),
                                static_cast<float>(b)};
        take(index, column_offset, cell, r, g, b, level[0] * rec, level[2] * rec, level);
    });
    sums.weighted[0] = weighted_r;
    sums.weighted[1] = weighted_g;
    sums.weighted[2] = weighted_b;
    sums.grey[0] = grey_r;
    sums.grey[1] = grey_g;
    sums.grey[2] = grey_b;
    sums.candidate_count = candidate_count;
    sums.best = best;
}

// The counts still in the slots numbered in this pass.
void add_remaining_counts(awb_level_weights &kept, const run_walk &walk) {
    for (uint32_t word = 0; word < std::size(kept.numbered); ++word)
        for (uint64_t left = kept.numbered[word]; left; left &= left - 1)
            add_counted(kept.slots[64 * word + std::countr_zero(left)], walk.pass, walk.hist);
}

void store_collection(awb_state &awb, const collected_sums &sums, const run_walk &walk,
                      bool plain) {
    std::copy_n(sums.weighted, 3, awb.weighted_sums);
    sums.powers.total(awb.p_norm_sums);
    std::copy_n(sums.grey, 3, awb.grey_sums);
    awb.candidate_count = sums.candidate_count;
    if (!plain) {
        awb.level_count = walk.level_count;
        awb.numbered_count = sums.candidate_count;
    }
    if (sums.best) {
        awb.brightest_cell[0] = sums.best->r;
        awb.brightest_cell[1] = green_of(*sums.best);
        awb.brightest_cell[2] = sums.best->b;
    }
}

// The hull of the candidates and its area. From eight points on neither
// list can overflow the coarse hull's eight vertices, so both give the same
// hull.
result_code build_candidate_hull(awb_state &awb, const run_walk &walk) {
    polygon_vertex *const scratch = static_cast<polygon_vertex *>(awb.hull_scratch);
    const uint32_t unique_count = walk.unique_count;
    const size_t unique_bytes = size_t{unique_count} * sizeof(polygon_vertex);
    if (walk.unique && unique_count >= 8 &&
        convex_polygon_scratch_size(static_cast<int32_t>(unique_count)) + unique_bytes <=
            awb.hull_scratch_size)
        awb.hull =
            create_convex_polygon(walk.unique, static_cast<int32_t>(unique_count), 1,
                                  scratch + unique_count, 1, awb.hull_scratch_size - unique_bytes);
    else
        awb.hull = create_convex_polygon(awb.candidates, static_cast<int32_t>(awb.candidate_count),
                                         1, scratch, 1, awb.hull_scratch_size);
    awb.hull_area = 0.0;
    if (!awb.hull) return result_bad_data;
    enforce_vertices_left_to_right_order(awb.hull);
    awb.hull_area = area_convex_polygon(awb.hull);
    return result_ok;
}

}  // namespace

const rgbs_cell *awb_grey_candidate(const awb_frame_inputs &in, awb_state &awb, uint32_t index,
                                    uint8_t dark, uint8_t upper, int32_t &exposure) {
    return grey_candidate(candidate_grids(in), awb, index, dark, upper, exposure);
}

result_code awb_collect_candidates(const awb_frame_inputs &in, awb_state &awb) {
    const rgbs_grid *grid = scannable_grid(in, awb);
    if (!grid) {
        forget_candidates(awb);
        return result_bad_data;
    }
    const uint32_t bins = awb.buffers.histogram_bins;
    uint32_t *hist = awb.buffers.level_histograms;
    if (bins == 0 || !hist) return result_bad_argument;
    // The fast form numbers the candidates' level triples for the white map.
    const bool plain = kernel::plain() || !awb.level_numbers || !awb.level_first;
    const collection c{grid,
                       sharpness_response(in, *grid),
                       awb_dark_limit(in, awb),
                       awb.config.block.upper_level_limit,
                       awb.config.block.p_norm_exponent,
                       plain,
                       flatness_norm(bins)};
    const uint32_t pass = plain ? 0 : begin_weight_pass(awb, c.norm);
    reset_collection(awb, hist, bins);
    // The fast form also lists each candidate at the first sight of its
    // levels, at the start of the hull's scratch: the coarse hull of that list
    // is the hull of all candidates, since a later candidate of the same
    // levels is the same point, and the first of equal points is the one a
    // hull keeps. The old hull lives in the same scratch.
    polygon_vertex *const scratch = static_cast<polygon_vertex *>(awb.hull_scratch);
    run_walk walk{{0.0f, 0.0f, 0.0f},
                  0,
                  0,
                  0,
                  pass,
                  c.norm,
                  plain ? nullptr : scratch,
                  {hist, hist + bins, hist + 2 * bins}};
    const candidate_grids grids(in);
    collected_sums sums;
    if (!plain && grids.count == 1 && awb.usage_map)
        collect_by_runs(grids, c, awb, walk, sums);
    else
        collect_by_cells(grids, c, awb, walk, sums);
    if (!plain) add_remaining_counts(awb.level_weights, walk);
    store_collection(awb, sums, walk, plain);
    return build_candidate_hull(awb, walk);
}

result_code awb_coordinate_white_point(const awb_frame_inputs &in, awb_state &awb,
                                       const awb_white_coordinate &coordinate, float out[4]) {
    const rgbs_grid *grid = awb_default_grid(in);
    if (!grid) return result_bad_argument;
    const uint8_t dark = awb_dark_limit(in, awb);
    const uint32_t x = static_cast<uint32_t>(std::clamp(coordinate.x, 0, 8191));
    const uint32_t y = static_cast<uint32_t>(std::clamp(coordinate.y, 0, 8191));
    const uint32_t index = ((grid->height * y) >> 13) * grid->width + ((grid->width * x) >> 13);
    int32_t exposure = 255;
    const rgbs_cell *cell =
        awb_grey_candidate(in, awb, index, dark, awb.config.block.upper_level_limit, exposure);
    if (!cell) return result_failed;
    const float g = static_cast<float>(green_of(*cell));
    out[0] = out[2] = static_cast<float>(cell->r) / g;
    out[1] = out[3] = static_cast<float>(cell->b) / g;
    return result_ok;
}

result_code awb_grey_world_quick(const awb_frame_inputs &in, awb_state &awb) {
    const rgbs_grid *grid = scannable_grid(in, awb);
    if (!grid) {
        forget_candidates(awb);
        return result_bad_data;
    }
    awb.candidate_count = 0;
    awb.level_count = awb.numbered_count = 0;
    std::fill_n(awb.grey_sums, 3, 0u);
    const uint8_t dark = awb_dark_limit(in, awb);
    const uint8_t upper = awb.config.block.upper_level_limit;
    const candidate_grids grids(in);
    const bool scanned = awb_grey_world_sums({grid, &grids, dark, upper}, awb);
    if (!scanned || awb.candidate_count < awb.config.block.min_candidate_count ||
        awb.grey_sums[1] == 0)
        return result_bad_data;
    const float g = static_cast<float>(awb.grey_sums[1]);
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
    int32_t exposure = 255;
    const rgbs_cell *cell =
        awb ? awb_grey_candidate(awb_read_frame_inputs(zo::frame_view(frame)), *awb, cell_index,
                                 dark_limit, upper_limit, exposure)
            : nullptr;
    if (exposure_index) *exposure_index = exposure;
    return cell;
}

extern "C" result_code awb_collect_grey_candidates(atbx_frame *frame, awb_state *awb) {
    return awb ? awb_collect_candidates(awb_read_frame_inputs(zo::frame_view(frame)), *awb)
               : result_bad_data;
}

extern "C" result_code awb_white_point_from_coordinate(atbx_frame *frame, awb_state *awb,
                                                       const awb_white_coordinate *coordinate,
                                                       float out[4]) {
    if (!awb || !coordinate || !out) return result_bad_argument;
    return awb_coordinate_white_point(awb_read_frame_inputs(zo::frame_view(frame)), *awb,
                                      *coordinate, out);
}

extern "C" result_code awb_quick_grey_world(atbx_frame *frame, awb_state *awb) {
    return awb ? awb_grey_world_quick(awb_read_frame_inputs(zo::frame_view(frame)), *awb)
               : result_bad_data;
}
