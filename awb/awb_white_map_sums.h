// The white map's sums over the grey candidates: candidate i adds its
// weighted R/G, B/G and weight to the chains i mod 8 (awb_chains.h), and
// its band to the counts.
#pragma once

#include <cstdint>

#include "awb/awb_chains.h"
#include "awb/awb_state.h"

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

}  // namespace zo
