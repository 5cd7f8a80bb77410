// The p-norm's sums of powers: a cell adds its powers to the chains of its
// column's offset in the region of interest, modulo 8 (awb_chains.h), so
// that the fast pass adds a run of eight neighbouring cells in one vector
// step per channel.
#pragma once

#include <cstdint>

#include "awb/awb_chains.h"
#include "awb/awb_p_norm_power.h"

namespace zo {

struct awb_p_norm_sums {
    alignas(32) double chains[3][awb_chain_count] = {};

    // One candidate's powers, in the chain of its column offset.
    void add(uint32_t column_offset, uint32_t r, uint32_t g, uint32_t b, uint32_t response,
             uint32_t p) {
        const uint32_t c = column_offset % awb_chain_count;
        chains[0][c] += awb_p_norm_power(r, response, p);
        chains[1][c] += awb_p_norm_power(g, response, p);
        chains[2][c] += awb_p_norm_power(b, response, p);
    }

    void total(double out[3]) const {
        for (int c = 0; c < 3; ++c) out[c] = join_chains(chains[c]);
    }
};

// Adds the candidates of a run of n cells (n at most 64) whose first cell
// lies at a column offset that is a multiple of 8: cell i counts where
// keep[i] is all ones (0 where it failed), with the levels r[i], g[i], b[i]
// and the response response[i] taken as unsigned; the same bits as add()
// cell by cell.
void awb_p_norm_add_run(awb_p_norm_sums &sums, const uint32_t *r, const uint32_t *g,
                        const uint32_t *b, const uint32_t *keep, const int32_t *response,
                        uint32_t n, uint32_t p);

}  // namespace zo
