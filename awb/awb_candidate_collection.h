// The statistics pass's collection of the grey candidates: each candidate
// of the region of interest into the state's list, the level histograms and
// the usage map, and the sums every estimator reads (the levels, the
// weighted levels, the p-norm's powers) with the brightest cell. The plain
// reference walks cell by cell and weighs each candidate afresh. The fast
// form keeps the weights by level triple from pass to pass, numbers each
// triple at its first candidate for the white map's fast form (the state's
// level_numbers, level_first, level_count and numbered_count), lists the
// candidates at the first sight of their levels for the hull, and tests and
// takes a run of a row's cells at once where one grid and a usage map allow;
// where the state has no room for the numbers it takes the plain form.
#pragma once

#include <cstdint>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_p_norm_sums.h"
#include "awb/awb_state.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// What a statistics pass asks of every cell, fixed for the pass.
struct awb_candidate_pass {
    const rgbs_grid *grid;  // the default exposure's, within the state's buffers
    const candidate_grids *grids;
    const int32_t *response;  // the sharpness weights of the p-norm, or none
    uint8_t dark, upper;
    uint32_t p;
    float norm;         // the reference weight's flatness norm
    uint32_t *hist[3];  // the level histograms, R, G and B, cleared
};

// What the pass builds up before it goes into the state.
struct awb_collected_sums {
    float weighted[3] = {0.0f, 0.0f, 0.0f};
    uint32_t grey[3] = {0u, 0u, 0u};
    uint32_t candidate_count = 0;
    const rgbs_cell *best = nullptr;
    awb_p_norm_sums powers;
    // The candidates at the first sight of their levels, in the hull's
    // scratch, or none: the points the hull can be built from instead of
    // every candidate.
    const polygon_vertex *first_sights = nullptr;
    uint32_t first_sight_count = 0;
    // The frame colour's sums, where the pass took them.
    awb_taken_colour colour;
};

// Fills awb.candidates, the histograms and the usage map, and `sums`.
void awb_candidate_collection_plain(const awb_candidate_pass &pass, awb_state &awb,
                                    awb_collected_sums &sums);
void awb_candidate_collection_fast(const awb_candidate_pass &pass, awb_state &awb,
                                   awb_collected_sums &sums);

// The form the statistics pass runs.
extern kernel::family<decltype(&awb_candidate_collection_plain)> awb_candidate_collection;

}  // namespace zo
