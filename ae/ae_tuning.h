// Auto exposure's binding to its tuning and characterization: what re-tuning
// checks, decodes, resizes and registers before the state moves to it.
#pragma once

#include "ae/ae_state.h"

namespace zo {

// The characterization's gain-stage table fits an exposure record (at most
// four stages); no characterization or no table is acceptable.
bool acceptable_gain_stages(const cmc_data *cmc);

// Filter lengths of a convergence time: the stabiliser's and the face
// target's (at least 1), and the two-exposure smoothing's.
struct ae_filter_lengths {
    uint32_t stabilize;
    uint32_t smoothing;
};
ae_filter_lengths ae_filter_lengths_of(uint32_t convergence_time_q8);

// Creates or re-sizes every per-exposure filter, keeping the newest samples;
// result_out_of_memory when one cannot be had.
result_code resize_ae_filters(ae_state &s, uint32_t convergence_time_q8);

// AE's percentiles in the toolbox's registry (metering's list); 16 when the
// registry refuses one. A state without a toolbox registers nothing.
result_code register_ae_percentiles(atbx_state *atbx, const ae_metering_config &config);

// Ratio limits of a characterization without any: no time ratios (0) and
// every factor bound -1.0 (none).
exposure_ratio_limits default_ratio_limits();

// Gain stages, base ISO, optics, sensor timing, flash and ratio limits.
void bind_characterization(ae_state &s, const cmc_data *cmc);

}  // namespace zo
