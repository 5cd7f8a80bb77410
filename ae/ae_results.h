// The records auto exposure hands out, bound to the arena blocks the state
// owns.
#pragma once

#include "ae/ae_state.h"

namespace zo {

// Points the results at the state's own blocks again. Every run does this
// before it writes, so the record the caller holds cannot redirect AE.
void bind_ae_results(ae_state &s);

// The weight grid the results carry: the tuning's first grid, or none.
void reset_weight_grid(ae_state &s);

// Stage types and count of an exposure from the characterization's table:
// the table's types (-1 beyond its count), or analog and digital without one.
void set_stage_layout(const ae_state &s, exposure_parameters &p);

// The gain of the stage at `index`, 1.0 for -1 or an index past the stages.
float stage_gain_at(const exposure_parameters &p, int32_t index);

}  // namespace zo
