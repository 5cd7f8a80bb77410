// Smoothing of the two exposures of the two-exposure mode over time: time and
// the first three stage gains averaged by a decaying filter, then quantised
// again to what the sensor realises.
#pragma once

#include <cstdint>

#include "ae/ae_exposure_program.h"
#include "toolkit/temporal_filter.h"

namespace zo {

// The pieces of the AE state the smoothing reads.
struct exposure_smoothing {
    temporal_filter *filter;  // integer, four elements: time and three gains x 4095
    uint64_t timestamp;       // of the analysed frame, us
    uint32_t convergence_time_q8;
    const cmc_sensor_timing *timing;
    const cmc_gain_stages *gain_stages;
    const exposure_optics *optics;
};

void smooth_exposure_parameters(const exposure_smoothing &smoothing,
                                const sensor_descriptor *descriptor,
                                exposure_parameters *parameters, sensor_units *units);

}  // namespace zo

extern "C" {

// Smooths exposure `exposure_index` (0 or 1) of the two-exposure mode, plan
// entry 0, with the state's filter of that exposure. Another index, or a
// NULL state, changes nothing.
ZO_KVO_API void ae_smooth_exposure_parameters(ae_state *ae, const sensor_descriptor *descriptor,
                                              const exposure_optics *optics,
                                              uint32_t exposure_index);
}
