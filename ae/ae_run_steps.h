// The steps of the first half of the AE run, one concern per file.
#pragma once

#include "ae/ae_run_context.h"

namespace zo {

// Cold start: the exposures of a run without statistics, from the persisted
// total or the tuned start exposure, spread geometrically over the plan.
void ae_cold_start(ae_run_context &run);

// Manual exposure (time and gain) and manual total roads.
void ae_manual_exposure(ae_run_context &run);
void ae_manual_totals(ae_run_context &run);

// The automatic road: flash hold, frozen frames, plan match, stable scene,
// metering with convergence, and stabilisation.
void ae_automatic_road(ae_run_context &run);

// The cadence plan: the change from the current total to the target spread
// over the plan entries of the frames ahead, when the run is steady.
void ae_plan_cadence(ae_run_context &run);

// The applied flicker mode of the run (the caller's, or detected).
void ae_decide_flicker_mode(ae_run_context &run);

// The frame's total target exposure and exposure time of exposure i as
// handed back with its statistics; 0 when the frame has none.
uint32_t frame_total_of(const atbx_frame *frame, uint32_t i);
const exposure_parameters *frame_parameters_of(const atbx_frame *frame, uint32_t i);

// truncate(time x total gain) at the bottom and top of an exposure's limits.
uint32_t smallest_total(const exposure_limits &l);
uint32_t largest_total(const exposure_limits &l);

}  // namespace zo
