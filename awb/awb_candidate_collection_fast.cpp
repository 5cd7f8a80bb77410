// The statistics pass's fast form: the weights kept by level triple from
// pass to pass, each triple numbered at its first candidate in the pass (the
// white map's fast form places each number once), the candidates at the
// first sight of their levels listed for the hull, and, from one grid with a
// usage map, a run of a row's cells tested at once and its passing cells
// taken in order.
#include <algorithm>
#include <bit>
#include <cstring>

#include "awb/awb_candidate_collection.h"
#include "awb/awb_candidate_scan.h"
#include "awb/awb_candidate_walk.h"
#include "awb/awb_near_locus_counts.h"

namespace zo {

// A segment is below the locus' point limit, which leaves the unplaced mark
// apart.
static_assert(awb_max_locus_points <= INT16_MAX);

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
    // The counted candidates' R, G and B summed as their counts go to the
    // histograms: sums of integers, so the same ones as cell by cell.
    uint32_t grey[3];
};

// Adds the candidates a slot counted in this pass to the level histograms
// and their levels to the sums.
void add_counted(awb_level_weight_slot &slot, run_walk &walk) {
    if (slot.pass != walk.pass || slot.count == 0) return;
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t level = slot.key >> (8 * c) & 0xffu;
        walk.hist[c][level] += slot.count;
        walk.grey[c] += level * slot.count;
    }
    slot.count = 0;
}

// A slot taken by another triple, or never filled: the weight computed, and
// the near-locus segment where the weight is of the locus. What it counted
// for the triple it held in this pass goes to the histograms first.
[[gnu::noinline]] void fill_slot(awb_level_weight_slot &slot, const awb_state &awb, uint32_t key,
                                 const polygon_vertex &candidate, run_walk &walk) {
    add_counted(slot, walk);
    const uint32_t r = key & 0xffu, g = key >> 8 & 0xffu, b = key >> 16 & 0xffu;
    const chromaticity_characterization *cc = awb.config.chromaticity;
    const int32_t n = cc ? std::min<int32_t>(awb_locus::count(*cc), awb_max_locus_points) : 0;
    slot = {.key = key,
            .pass = 0,
            .weight = reference_weight(awb, r, g, b, walk.norm) * locus_weight(awb, candidate),
            .number = 0,
            .count = 0,
            .near_segment =
                cc && awb.config.band_widths_valid && n >= 2
                    ? static_cast<int16_t>(awb_near_locus_place(awb.config, *cc, n, candidate))
                    : awb_segment_unplaced};
}

// A triple's first sight in the pass numbers it, lists the candidate for the
// hull and marks it the number's first. The candidate is
// awb.candidates[count].
[[gnu::always_inline]] inline void number_first_sight(awb_level_weight_slot &slot, awb_state &awb,
                                                      run_walk &walk, uint32_t slot_index,
                                                      uint32_t count) {
    if (slot.pass == walk.pass) return;
    if (walk.unique) walk.unique[walk.unique_count++] = awb.candidates[count];
    awb.level_first[walk.level_count] = count;
    if (awb.level_segments) awb.level_segments[walk.level_count] = slot.near_segment;
    slot.number = walk.level_count++;
    slot.pass = walk.pass;
    slot.count = 0;
    awb.level_weights.numbered[slot_index / 64] |= uint64_t{1} << (slot_index % 64);
}

// A slot that held another triple or none: its weight computed, then the
// numbering.
[[gnu::noinline]] void refill_slot(awb_level_weight_slot &slot, awb_state &awb, run_walk &walk,
                                   uint32_t key, uint32_t slot_index, uint32_t count) {
    fill_slot(slot, awb, key, awb.candidates[count], walk);
    number_first_sight(slot, awb, walk, slot_index, count);
}

// A slot that does not hold the candidate's triple numbered in this pass.
// Where it holds the triple from an earlier pass (the most of them), the
// numbering alone, which calls nothing and so saves no registers.
[[gnu::noinline]] void number_slot(awb_level_weight_slot &slot, awb_state &awb, run_walk &walk,
                                   uint32_t key, uint32_t slot_index, uint32_t count) {
    if (slot.key != key) [[unlikely]]
        return refill_slot(slot, awb, walk, key, slot_index, count);
    number_first_sight(slot, awb, walk, slot_index, count);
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

// The slot of the kept weights for the levels of candidate `count` (in
// place), numbered in this pass; its number becomes the candidate's.
[[gnu::always_inline]] inline awb_level_weight_slot &kept_slot(awb_state &awb, run_walk &walk,
                                                               uint32_t key, uint32_t slot_index,
                                                               uint32_t count) {
    awb_level_weight_slot &slot = awb.level_weights.slots[slot_index];
    if (!holds_numbered(slot, slot_word(key, walk.pass))) [[unlikely]]
        number_slot(slot, awb, walk, key, slot_index, count);
    awb.level_numbers[count] = slot.number;
    return slot;
}

typedef float level_lanes __attribute__((vector_size(16)));
static_assert(sizeof(level_lanes) == sizeof(awb_candidate_run::levels[0]));

// Takes the passing cells of one run in order (the scan lists them apart
// and has put their candidates in place): each one's count in its slot of
// the kept weights (for the level histograms), its number and its weighted
// levels, the same additions
// in the same order as the cell-by-cell form: the three channels' sums in
// lanes of one vector, each lane's product and addition rounded as the
// scalar ones are. A slot's count and numbering follow the order, and a
// later candidate may take the slot, so each weight is used as found. What
// the look-ups read is held in locals, which the stores of numbers and
// counts could otherwise change for all the compiler knows. Out of the
// pass's body, so that what a candidate needs stays in registers.
[[gnu::noinline]] void take_run(const awb_candidate_run &run, awb_state &awb, run_walk &walk) {
    const uint32_t first = walk.candidate_count;
    const uint32_t taken = std::min(run.taken, awb_candidate_run::capacity);
    uint32_t *const numbers = awb.level_numbers + first;
    char *const slots = reinterpret_cast<char *>(awb.level_weights.slots);
    const uint64_t pass = uint64_t{walk.pass} << 32;
    level_lanes weighted = {walk.weighted[0], walk.weighted[1], walk.weighted[2], 0.0f};
    // R, G and B as floats, then a lane no sum reads; aligned, so that the
    // product reads them from memory.
    const level_lanes *levels = reinterpret_cast<const level_lanes *>(run.levels);
    for (uint32_t k = 0; k < taken; ++k, ++levels) {
        const uint32_t offset = run.slot_offsets[k];
        awb_level_weight_slot &slot = *reinterpret_cast<awb_level_weight_slot *>(slots + offset);
        // The key is the word's low half: no copy of it is kept for the call.
        const uint64_t word = run.keys[k] | pass;
        if (!holds_numbered(slot, word)) [[unlikely]]
            number_slot(slot, awb, walk, static_cast<uint32_t>(word),
                        offset / static_cast<uint32_t>(sizeof(awb_level_weight_slot)), first + k);
        numbers[k] = slot.number;
        ++slot.count;
        weighted += *levels * slot.weight;
    }
    walk.weighted[0] = weighted[0];
    walk.weighted[1] = weighted[1];
    walk.weighted[2] = weighted[2];
    walk.candidate_count = first + taken;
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

// One grid to look in: the fast form tests a run of a row's cells at once
// and takes the passing ones in order.
void collect_by_runs(const awb_candidate_pass &c, awb_state &awb, run_walk &walk,
                     awb_collected_sums &sums) {
    const awb_candidate_test test(candidate_limits(awb, c.dark, c.upper),
                                  static_cast<uint8_t>(c.grids->exposure[0]));
    const rgbs_cell *cells = c.grids->cells[0];
    uint64_t colour_r = 0u, colour_g = 0u, colour_b = 0u;
    uint32_t best_sum = 0;
    const rgbs_cell *best = nullptr;
    awb_candidate_run run;
    scan_runs(*c.grid, awb.config.block, [&](uint32_t first, uint32_t n) {
        awb_scan_candidates(cells + first, n, test, awb.usage_map + first,
                            awb.candidates + walk.candidate_count, run);
        take_run(run, awb, walk);
        // The first of the largest sums in scan order, as cell by cell.
        if (run.brightest_sum > best_sum) {
            best_sum = run.brightest_sum;
            best = cells + first + run.brightest_at;
        }
        colour_r += run.colour_sums[0];
        colour_g += run.colour_sums[1];
        colour_b += run.colour_sums[2];
        if (c.response)
            awb_p_norm_add_run(sums.powers, run.r, run.g, run.b, run.keep, c.response + first, n,
                               c.p);
    });
    std::copy_n(walk.weighted, 3, sums.weighted);
    sums.candidate_count = walk.candidate_count;
    sums.best = best;
    // The one grid looked in is the default exposure's unless that one has
    // no cells and another of its size stands in.
    sums.colour = {{colour_r, colour_g, colour_b}, cells == c.grid->cells};
}

// The counts still in the slots numbered in this pass.
void add_remaining_counts(awb_level_weights &kept, run_walk &walk) {
    for (uint32_t word = 0; word < std::size(kept.numbered); ++word)
        for (uint64_t left = kept.numbered[word]; left; left &= left - 1)
            add_counted(kept.slots[64 * word + std::countr_zero(left)], walk);
}

}  // namespace

void awb_candidate_collection_fast(const awb_candidate_pass &pass, awb_state &awb,
                                   awb_collected_sums &sums) {
    // The numbers need the state's room for them.
    if (!awb.level_numbers || !awb.level_first)
        return awb_candidate_collection_plain(pass, awb, sums);
    // The candidates at the first sight of their levels go to the start of
    // the hull's scratch: the coarse hull of that list is the hull of all
    // candidates, since a later candidate of the same levels is the same
    // point, and the first of equal points is the one a hull keeps. The old
    // hull lived in the same scratch.
    polygon_vertex *const scratch = static_cast<polygon_vertex *>(awb.hull_scratch);
    run_walk walk{{0.0f, 0.0f, 0.0f},
                  0,
                  0,
                  0,
                  begin_weight_pass(awb, pass.norm),
                  pass.norm,
                  scratch,
                  {pass.hist[0], pass.hist[1], pass.hist[2]},
                  {0u, 0u, 0u}};
    const bool by_runs = pass.grids->count == 1 && awb.usage_map;
    if (by_runs)
        collect_by_runs(pass, awb, walk, sums);
    else
        collect_by_cells(
            pass, awb, sums,
            [&](uint32_t r, uint32_t g, uint32_t b, const polygon_vertex &, uint32_t index)
                __attribute__((always_inline)) {
                    const uint32_t levels = r | g << 8 | b << 16;
                    return kept_slot(awb, walk, levels | awb_level_weights::filled,
                                     awb_level_weights::slot_index(levels), index)
                        .weight;
                });
    add_remaining_counts(awb.level_weights, walk);
    // Cell by cell the walk sums the levels itself.
    if (by_runs) std::copy_n(walk.grey, 3, sums.grey);
    awb.level_count = walk.level_count;
    awb.numbered_count = sums.candidate_count;
    sums.first_sights = walk.unique;
    sums.first_sight_count = walk.unique_count;
}

ZO_KVO_KERNEL_TABLE_ENTRY(awb_candidate_collection, awb_candidate_collection_plain,
                          awb_candidate_collection_fast, awb_candidate_collection_fast);

}  // namespace zo
