// The quick grey world's sums: how many grey candidates the region of
// interest holds and the sums of their levels. The plain reference tests the
// cells one by one in every exposure's grid; the fast form, where one grid
// holds the cells and there is a usage map, tests a run of neighbouring cells
// at once, and otherwise takes the plain form. The sums are of integers, so
// taking them a run at a time gives the same ones.
#pragma once

#include <cstdint>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_state.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

struct awb_grey_world_pass {
    const rgbs_grid *grid;  // the default exposure's, within the state's buffers
    const candidate_grids *grids;
    uint8_t dark, upper;
    // Where given, the frame colour's sums as the fast form's runs take them
    // of the default exposure's cells on the way.
    awb_taken_colour *colour = nullptr;
};

// Adds the candidates to awb.candidate_count and awb.grey_sums (both 0 on
// entry) and marks every cell of the region in the usage map; false where
// the region has no rows. The plain form leaves the frame colour's sums
// untaken.
bool awb_grey_world_sums_plain(const awb_grey_world_pass &p, awb_state &awb);
bool awb_grey_world_sums_fast(const awb_grey_world_pass &p, awb_state &awb);

// The form the quick grey world runs.
extern kernel::family<decltype(&awb_grey_world_sums_plain)> awb_grey_world_sums;

}  // namespace zo
