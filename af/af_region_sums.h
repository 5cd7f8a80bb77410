// Each frame's per-region sums of the AF filter responses, luminance and
// saturation over the focus window's region grid.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

struct af_region_inputs {
    const af_grid *grid;    // exposure 0's AF grid, or NULL
    const rgbs_grid *rgbs;  // exposure 0's RGBS grid, or NULL
    const uint8_t *luma;    // its luminance grid (the RGBS grid's cells), or NULL
};

// Fills rs for the window's regions from the work block's arrays; false, with
// rs marked absent, when the frame has no AF grid with a first filter or no
// RGBS grid. fv_scale multiplies the filter sums of overlapping regions.
bool sum_region_statistics(const af_window &window, const af_region_inputs &in, float fv_scale,
                           af_work_block &work, af_region_statistics &rs);

}  // namespace zo
