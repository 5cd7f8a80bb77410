// The AE run: the caller's inputs bounded, then one line per step, each step
// in a file of its own. ae_run_frame.cpp takes the frame, ae_run_start.cpp
// starts a computed run, ae_run_limits.cpp sets the limits and takes the road
// to the totals, and ae_distribution.cpp finishes every computed run.
#include <algorithm>
#include <cmath>

#include "ae/ae_results.h"
#include "ae/ae_run_steps.h"

using namespace zo;

extern "C" result_code ae_run(atbx_frame *frame, ae_state *ae, uint32_t metering_mode,
                              const exposure_coordinate *point, const exposure_window *window,
                              uint32_t priority_mode, float ev_shift, float, float convergence_time,
                              uint32_t flicker_reduction_mode, uint32_t flash_mode,
                              const ae_feature_switches *feature_switches,
                              sensor_descriptor *sensor_descriptors,
                              uint32_t num_sensor_descriptors, const int64_t *manual_times,
                              const float *manual_gains, const int16_t *manual_iso,
                              const ae_manual_limits *manual_limits, const uint32_t *manual_totals,
                              uint32_t num_exposures, uint32_t dc_iris_command, uint32_t) {
    const zo::frame_view view(frame);
    if (!ae || num_exposures < 1 || num_exposures > ae_exposures ||
        !ae_tuning_has_main(ae->tuning)) {
        return result_bad_argument;
    }
    ae_state &s = *ae;
    bind_ae_results(s);

    const ae_run_inputs in{
        .metering_mode = metering_mode,
        .point = point,
        .window = window,
        .priority_mode = priority_mode,
        // An EV shift that is not a number shifts nothing.
        .ev_shift = std::isnan(ev_shift) ? 0.0f : ev_shift,
        .convergence_time = convergence_time,
        .flicker_mode = flicker_reduction_mode,
        .flash_mode = flash_mode,
        .switches = feature_switches,
        .descriptors = sensor_descriptors,
        .descriptor_count = sensor_descriptors ? std::min(num_sensor_descriptors, ae_exposures) : 0,
        .manual_times = manual_times,
        .manual_gains = manual_gains,
        .manual_iso = manual_iso,
        .manual_limits = manual_limits,
        .manual_totals = manual_totals,
        .n = num_exposures,
        .dc_iris_command = dc_iris_command,
    };
    ae_run_context run{s, in};

    ae_choose_frame(run, view);
    ae_take_frame(run);
    ae_take_descriptor_request(run);
    ae_take_default_features(run);
    ae_decide_flicker_mode(run);
    // A skipped run leaves every result, flag and record as it was.
    if (ae_skips_update(run)) return result_ok;
    ae_forget_region_records(run);
    ae_common_start(run);
    if (ae_knows_nothing_of_the_scene(run)) ae_cold_start(run);
    ae_count_frozen_frames(run);
    ae_apply_feature_switches(run);
    const result_code verdict = ae_set_run_limits(run);
    ae_take_road(run);
    ae_distribute_and_report(run);
    return verdict;
}
