// The AE run's entry: argument checks, the frame it analyses, the flicker
// mode and update cadence, the limits of every exposure, and the road that
// decides the total target exposures. ae_distribution.cpp finishes the run.
#include <cmath>

#include "ae/ae_exposure_time_step.h"
#include "ae/ae_numeric.h"
#include "ae/ae_results.h"
#include "ae/ae_run_steps.h"
#include "ae/ae_sensor_units.h"
#include "analysis/atbx_module.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

constexpr uint32_t descriptor_request_mode = 5;
constexpr uint32_t skip_period = 4;

bool same_point(const ae_state &s, const exposure_coordinate *p) {
    if (!p) return !s.point_given;
    return s.point_given && s.last_point[0] == p->x && s.last_point[1] == p->y;
}

bool same_window(const ae_state &s, const exposure_window *w) {
    if (!w) return !s.window_given;
    return s.window_given && s.last_window[0] == w->left && s.last_window[1] == w->top &&
           s.last_window[2] == w->right && s.last_window[3] == w->bottom;
}

uint32_t cadence_period(const ae_main_record &main) {
    return (main.cadence & 0x7fu) + 1;
}

void apply_switch(uint32_t &mask, uint32_t bit, int32_t value) {
    if (value == 2) mask |= 1u << bit;
    if (value == 1) mask &= ~(1u << bit);
}

// What a run does with and without statistics before it
// decides anything.
void take_frame(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_main_record &main = main_of(s);
    atbx_frame *f = run.frame;
    if (!f) {
        if (run.in.n > 1) s.search_countdown = int32_t(run.in.n);
        return;
    }
    s.convergence.time_budget += uint32_t(f->timestamp - s.last_timestamp);
    const uint64_t since_face = f->timestamp - s.face_timestamp[0];
    s.face_hold = (s.feature_mask & (1u << 2)) && s.face_timestamp[0] != 0 &&
                  since_face <= main.face_exit_delay_us;
    if (run.in.n > 1) s.search_countdown = -1;
    if (s.two_exposure) {
        f->two_exposure_mode = 1;
        f->two_exposure_index = s.alternate_index;
        if (s.alternating && run.in.manual_gains && run.in.manual_times && run.in.manual_iso &&
            !run.in.descriptors) {
            f->two_exposure_index = (s.results->flags & ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX) ? 1 : 0;
        }
    }
}

// The flags every computed run starts from; a run without statistics starts
// cold after them.
void common_start(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    // A NaN convergence time counts as given, at the tuned length.
    ae_update_convergence_time(&s, std::isnan(in.convergence_time) ? -1.0f : in.convergence_time);
    run.pw_changed = !same_point(s, in.point) || !same_window(s, in.window);
    run.ev_changed = in.ev_shift != s.previous_ev_shift;
    run.steady = !run.frozen && run.timed;
    run.searching = s.search_countdown > 0;
    run.stabilise = run.steady && !run.searching && !run.ev_changed;
    run.cadence_phase = s.frame_counter % cadence_period(main_of(s));
    run.two_exposure_state = in.n > 1 && s.two_exposure;
    first_flash_status(s) = s.previous_flash_status;
}

void count_frozen_frames(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_main_record &main = main_of(s);
    if (!run.frozen) {
        s.frozen_frames = 0;
        return;
    }
    const uint32_t f = s.frozen_frames;
    ae_exposure_result &e0 = s.storage.exposures[0];
    if (f < 2) {
        e0.converged = 0;
        run.cadence_phase = 0;
        s.convergence.convergence_threshold[0] = s.config.convergence_threshold;
    } else if (uint64_t{main.frozen_frame_multiplier} * (main.cadence & 0x7fu) < f) {
        e0.converged = 1;
    }
    s.frozen_frames = add_u32(f, 1);
}

void set_limits(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        const sensor_descriptor *d = descriptor_for(in.descriptors, in.descriptor_count, i);
        s.time_step[i] = calculate_exposure_time_step(d);
    }
    for (uint32_t i = 0; i < in.n; ++i) {
        run.manual_time[i] = in.manual_times && in.manual_times[i] > 0;
        run.manual_gain[i] = (in.manual_gains && in.manual_gains[i] > 0.0f) ||
                             (in.manual_iso && in.manual_iso[i] > 0);
        run.target[i][0] = s.convergence.stabilized_total[i];
        s.working_limits[i] = s.requested_limits[i];
    }
}

}  // namespace

uint32_t frame_total_of(const atbx_frame *frame, uint32_t i) {
    const exposure_parameters *p = frame_parameters_of(frame, i);
    return p ? p->total_target_exposure : 0;
}

const exposure_parameters *frame_parameters_of(const atbx_frame *frame, uint32_t i) {
    if (!frame || !frame->exposures || i >= frame->exposure_count) return nullptr;
    return frame->exposures[i].exposure_parameters;
}

uint32_t smallest_total(const exposure_limits &l) {
    return trunc_u32(float(l.min_exposure_time) * get_minimum_total_gain(&l));
}

uint32_t largest_total(const exposure_limits &l) {
    return trunc_u32(float(l.max_exposure_time) * get_maximum_total_gain(&l));
}

}  // namespace zo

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
    if (!ae || num_exposures < 1 || num_exposures > ae_exposures || !ae->tuning ||
        !ae->tuning->main) {
        return result_bad_argument;
    }
    ae_state &s = *ae;
    bind_ae_results(s);

    ae_run_inputs in;
    in.metering_mode = metering_mode;
    in.point = point;
    in.window = window;
    in.priority_mode = priority_mode;
    // An EV shift that is not a number shifts nothing.
    in.ev_shift = std::isnan(ev_shift) ? 0.0f : ev_shift;
    in.convergence_time = convergence_time;
    in.flicker_mode = flicker_reduction_mode;
    in.flash_mode = flash_mode;
    in.switches = feature_switches;
    in.descriptors = sensor_descriptors;
    in.descriptor_count = sensor_descriptors ? std::min(num_sensor_descriptors, ae_exposures) : 0;
    in.manual_times = manual_times;
    in.manual_gains = manual_gains;
    in.manual_iso = manual_iso;
    in.manual_limits = manual_limits;
    in.manual_totals = manual_totals;
    in.n = num_exposures;
    in.dc_iris_command = dc_iris_command;

    ae_run_context run{s, in};
    run.fixed_iris = !s.optics || s.optics->iris_kind == cmc_iris_fixed;
    run.timed = convergence_time != 0.0f;  // NaN too
    if (frame) {
        run.frozen = frame->no_lux_update != 0;
        run.frame = run.timed ? atbx_get_nonflash_frame(frame) : frame;
        if (!run.frame) run.frame = frame;
        s.frame_timestamp = run.frame->timestamp;
        run.motion = atbx_filtered_motion_level_estimate_diff_luminance(run.frame);
    }
    take_frame(run);

    s.descriptor_request = 0;
    if (sensor_descriptors && sensor_descriptors[0].mode == descriptor_request_mode) {
        sensor_descriptors[0].mode = 0;
        s.descriptor_request = 1;
    }
    run.descriptor = descriptor_for(in.descriptors, in.descriptor_count, 0);

    s.feature_mask = main_of(s).default_feature_mask;
    if (feature_switches)
        apply_switch(s.feature_mask, 5, feature_switches->continuous_flicker_detection);

    ae_decide_flicker_mode(run);

    if (run.frame && atbx_is_ae_update_skip_on(run.frame)) {
        if (s.skip_counter % skip_period != 0) {
            s.skip_counter = (s.skip_counter + 1) % skip_period;
            return result_ok;
        }
        s.skip_counter = 1;
    }

    // Records of face and region metering that this run may not write again;
    // a skipped run leaves every record as it was.
    delete_record(s.mkn, debug_records.ae_face_target);
    delete_record(s.mkn, debug_records.ae_target_after_region_metering);
    common_start(run);
    if (!run.frame) ae_cold_start(run);
    count_frozen_frames(run);
    if (feature_switches) {
        apply_switch(s.feature_mask, 0, feature_switches->motion_compensation);
        apply_switch(s.feature_mask, 1, feature_switches->backlight_compensation);
        apply_switch(s.feature_mask, 2, feature_switches->face_metering);
        apply_switch(s.feature_mask, 3, feature_switches->flash_hold);
        apply_switch(s.feature_mask, 4, feature_switches->backlight_flash);
    }
    set_limits(run);
    const result_code verdict = set_manual_exposure_limits(
        s.sensor_timing, in.descriptor_count, in.descriptors, s.time_step, manual_limits,
        manual_times, s.ratio_limits, in.n, s.requested_limits);
    set_manual_gain_limits(s.base_iso, s.gain_stages, s.analog_stage_index, manual_limits,
                           manual_iso, manual_gains, in.n, run.two_exposure_state, in.descriptors,
                           s.requested_limits);
    set_sensor_exposure_limits(manual_gains, manual_iso, s.sensor_timing, in.descriptor_count,
                               in.descriptors, s.time_step, s.gain_stages, in.n,
                               s.requested_limits);

    if ((manual_gains || manual_iso) && manual_times && run.fixed_iris)
        ae_manual_exposure(run);
    else if (manual_totals)
        ae_manual_totals(run);
    else
        ae_automatic_road(run);

    ae_distribute_and_report(run);
    return verdict;
}
