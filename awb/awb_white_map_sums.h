// The white map's sums over the grey candidates: candidate i adds its
// weighted R/G, B/G and weight to the chains i mod 8 (awb_chains.h), and
// its band to the counts.
#pragma once

#include <cstdint>

#include "awb/awb_chains.h"
#include "awb/awb_state.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

struct awb_white_map_sums {
    alignas(32) float x[awb_chain_count] = {};
    alignas(32) float y[awb_chain_count] = {};
    alignas(32) float weight[awb_chain_count] = {};
    int32_t counts[3] = {0, 0, 0};

    // Candidate i of weight w in band `band` (0 to 2).
    void add(uint32_t i, const polygon_vertex &p, int32_t band, float w) {
        const uint32_t c = i % awb_chain_count;
        x[c] += w * p.x;
        y[c] += w * p.y;
        weight[c] += w;
        ++counts[band];
    }
};

// Adds candidates[0 .. count - 1], each with the band and weight placed for
// its number (a band of -1, weight +0, outside the map). Adding such a
// candidate's +0 terms leaves the bits the plain form's skip leaves: a chain
// starts at +0 and, rounded to nearest, never becomes -0, and every
// candidate's R/G and B/G are finite and not negative.
void awb_white_map_add_numbered(awb_white_map_sums &sums, const polygon_vertex *candidates,
                                const uint32_t *numbers, const awb_level_band *placed,
                                uint32_t count);

// How the white map places a candidate, as its builder reads its bands: in
// the box around the outer band, the band it falls in (-1 for none) and its
// weight in that band. Each test is the builder's own, called through its
// context.
struct awb_white_map_placing {
    const void *box, *band, *weight;
    bool (*in_box)(const void *box, const polygon_vertex &p);
    int32_t (*band_of)(const void *band, const polygon_vertex &p);
    float (*weight_of)(const void *weight, const polygon_vertex &p, int32_t band);
};

template <class Box, class Band, class Weight>
awb_white_map_placing awb_white_map_placing_of(const Box &box, const Band &band,
                                               const Weight &weight) {
    return {
        &box,
        &band,
        &weight,
        [](const void *f, const polygon_vertex &p) { return (*static_cast<const Box *>(f))(p); },
        [](const void *f, const polygon_vertex &p) { return (*static_cast<const Band *>(f))(p); },
        [](const void *f, const polygon_vertex &p, int32_t b) {
            return (*static_cast<const Weight *>(f))(p, b);
        }};
}

// Adds the state's grey candidates that fall in the map. The plain
// reference places every candidate in turn; the fast form places each level
// triple once where the statistics pass numbered them (by
// awb_white_map_add_numbered), and otherwise places each distinct candidate
// once, remembering its band.
void awb_white_map_add_candidates_plain(const awb_white_map_placing &placing, const awb_state &awb,
                                        awb_white_map_sums &sums);
void awb_white_map_add_candidates_fast(const awb_white_map_placing &placing, const awb_state &awb,
                                       awb_white_map_sums &sums);

// The form the white map runs.
extern kernel::family<decltype(&awb_white_map_add_candidates_plain)> awb_white_map_add_candidates;

}  // namespace zo
