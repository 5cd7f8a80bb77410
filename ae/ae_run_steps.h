// The steps of the first half of the AE run, one concern per file.
#pragma once

#include "ae/ae_run_context.h"

namespace zo {

// The run's steps up to the road, in their order. The frame it analyses (the
// last non-flash statistics when a convergence time is given), whether the
// iris is fixed, and whether the frame is frozen or the run timed.
void ae_choose_frame(ae_run_context &run, const frame_view &frame);
// The time budget, face hold and search countdown, and the frame's
// two-exposure bytes; without statistics only the countdown.
void ae_take_frame(ae_run_context &run);
// A descriptor whose mode asks for it is answered at the end of the run; its
// mode reads 0 until then.
void ae_take_descriptor_request(ae_run_context &run);
// The tuning's feature mask with the caller's flicker-detection switch.
void ae_take_default_features(ae_run_context &run);
// True on an update-skip frame that is not computed.
bool ae_skips_update(ae_run_context &run);
// Face and region metering's records, which this run may not write again.
void ae_forget_region_records(ae_run_context &run);
// The flags every computed run starts from.
void ae_common_start(ae_run_context &run);
void ae_count_frozen_frames(ae_run_context &run);
// The caller's switches of features 0 to 4.
void ae_apply_feature_switches(ae_run_context &run);
// Time steps, manual-exposure bytes, starting targets and the narrowed
// requested limits of every exposure; the manual limits' verdict.
result_code ae_set_run_limits(ae_run_context &run);
// The road to the totals: manual exposure, manual totals or automatic.
void ae_take_road(ae_run_context &run);

// Cold start: the exposures of a run without statistics, from the persisted
// total or the tuned start exposure, spread geometrically over the plan.
// Until a grid has been metered nothing is known of the scene, and a frame
// without one would otherwise leave every exposure at its minimum.
bool ae_knows_nothing_of_the_scene(const ae_run_context &run);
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

// The two-exposure mode, for plan entry p: the split of the program times and
// totals before exposure 0 is distributed; the frame time exposure 0 leaves
// to exposure 1; and with a sensor the smoothing of both and the spacing of
// their coarse integration times inside the frame.
struct ae_two_exposure_split {
    // Exposure 1 gets the frame time exposure 0 leaves (false when exposure 0
    // takes more than its share, or on the alternate exposure's own road).
    bool shared_budget = true;
    // Both exposures take the same total: the alternating mode around a
    // change of its index.
    bool equal_split = false;
};
ae_two_exposure_split ae_split_two_exposures(ae_run_context &run, uint32_t p);
void ae_share_frame_budget(exposure_limits &second, uint32_t exposure_0_time);
void ae_space_two_exposures(ae_run_context &run, uint32_t p);

// The program times of both exposures split in the ratio 1 : f - 1, exposure
// 0 kept inside half of the frame.
void ae_split_program_time(exposure_limits &l0, exposure_limits &l1, float f);

// The alternating mode's split of plan entry p, its convergence and
// stabilisation on plan entry 0, and the hold that keeps a converged
// exposure on the frame's own when the new one would differ by less than
// the sensor can show.
ae_two_exposure_split ae_split_alternating_exposures(ae_run_context &run, uint32_t p);
void ae_converge_alternating_exposures(ae_run_context &run);
void ae_hold_alternating_exposures(ae_run_context &run, uint32_t p);

// The applied flicker mode of the run (the caller's, or detected).
void ae_decide_flicker_mode(ae_run_context &run);

// The frame's total target exposure and exposure time of exposure i as
// handed back with its statistics; 0 when the frame has none.
uint32_t frame_total_of(const frame_view &frame, uint32_t i);
const exposure_parameters *frame_parameters_of(const frame_view &frame, uint32_t i);

// truncate(time x total gain) at the bottom and top of an exposure's limits.
uint32_t smallest_total(const exposure_limits &l);
uint32_t largest_total(const exposure_limits &l);

// force_converge() against the totals of an exposure's limits, a frame within
// one exposure-time step of either counting as pinned there.
uint8_t force_converge_at_limits(const exposure_limits &l, uint32_t time_step, uint32_t new_total,
                                 uint32_t previous_target, uint32_t frame_total,
                                 uint32_t metered_frame_total, uint8_t *ring,
                                 int32_t *ring_position, uint8_t frozen);

// The DC iris's share of the run: levels 0..1, the metering's final target
// and the frame's mean luminance.
void ae_dc_iris_step(ae_run_context &run, float target_average, float mean_luminance);

}  // namespace zo
