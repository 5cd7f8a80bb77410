// The start of a computed run: the feature mask from the tuning and the
// caller's switches, the flags every road reads, and the count of frozen
// frames.
#include <cmath>

#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

// A missing point matches only a state that holds none either, so withdrawing the point counts as
// a change just as moving it does. same_window treats windows alike.
bool same_point(const ae_state &s, const exposure_coordinate *p) {
    if (!p) return !s.point_given;
    return s.point_given && s.last_point[0] == p->x && s.last_point[1] == p->y;
}

bool same_window(const ae_state &s, const exposure_window *w) {
    if (!w) return !s.window_given;
    return s.window_given && s.last_window[0] == w->left && s.last_window[1] == w->top &&
           s.last_window[2] == w->right && s.last_window[3] == w->bottom;
}

uint32_t cadence_period(const ae_config &config) {
    // The added one keeps the modulus in ae_common_start above zero when there are no steps; 3
    // steps give a period of 4 and phases 0 to 3.
    return config.cadence_steps + 1;
}

// A tri-state switch: 2 sets the bit, 1 clears it, 0 leaves the tuning's.
void apply_switch(uint32_t &mask, uint32_t bit, int32_t value) {
    if (value == 2) mask |= 1u << bit;
    if (value == 1) mask &= ~(1u << bit);
}

}  // namespace

// Starts over from the tuning's mask, so bits switched in an earlier run do not linger. Bits 0 to
// 4 are overwritten too, so ae_apply_feature_switches has to come after this.
void ae_take_default_features(ae_run_context &run) {
    ae_state &s = run.s;
    s.feature_mask = s.config.default_feature_mask;
    if (const ae_feature_switches *sw = run.in.switches)
        apply_switch(s.feature_mask, 5, sw->continuous_flicker_detection);
}

void ae_apply_feature_switches(ae_run_context &run) {
    const ae_feature_switches *sw = run.in.switches;
    if (!sw) return;
    uint32_t &mask = run.s.feature_mask;
    apply_switch(mask, 0, sw->motion_compensation);
    apply_switch(mask, 1, sw->backlight_compensation);
    apply_switch(mask, 2, sw->face_metering);
    apply_switch(mask, 3, sw->flash_hold);
    apply_switch(mask, 4, sw->backlight_flash);
}

void ae_forget_region_records(ae_run_context &run) {
    delete_record(run.s.mkn, debug_records.ae_face_target);
    delete_record(run.s.mkn, debug_records.ae_target_after_region_metering);
}

void ae_common_start(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    // A NaN convergence time counts as given, at the tuned length.
    ae_update_convergence_time(&s, std::isnan(in.convergence_time) ? -1.0f : in.convergence_time);
    // The point, window and EV shift kept in the state must still be the earlier run's here, or no
    // change would be seen.
    run.pw_changed = !same_point(s, in.point) || !same_window(s, in.window);
    run.ev_changed = in.ev_shift != s.previous_ev_shift;
    // Both inputs must be decided before this call, and stabilise below needs steady and searching
    // already set.
    run.steady = !run.frozen && run.timed;
    run.searching = s.search_countdown > 0;
    run.stabilise = run.steady && !run.searching && !run.ev_changed;
    run.cadence_phase = s.frame_counter % cadence_period(s.config);
    run.two_exposure_state = in.n > 1 && s.two_exposure;
    first_flash_status(s) = s.previous_flash_status;
}

bool ae_knows_nothing_of_the_scene(const ae_run_context &run) {
    if (!run.frame) return true;
    const bool has_grid = run.frame.rgbs(0) != nullptr;
    // A negative mean stands for a scene not metered yet; an earlier mean or a grid in this frame
    // is enough to answer false.
    return run.s.metered_mean[0] < 0.0f && !has_grid;
}

// Has to follow ae_common_start, which would otherwise overwrite the cadence phase set here.
void ae_count_frozen_frames(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_config &config = s.config;
    if (!run.frozen) {
        s.frozen_frames = 0;
        return;
    }
    // The count excludes the current frame, so the first two frozen frames (0 and 1) reopen
    // convergence at the tuned threshold; later ones leave the flag alone until the limit is
    // passed.
    const uint32_t f = s.frozen_frames;
    ae_exposure_result &e0 = s.storage.exposures[0];
    if (f < 2) {
        e0.converged = 0;
        run.cadence_phase = 0;
        s.convergence.convergence_threshold[0] = s.config.convergence_threshold;
    } else if (uint64_t{config.frozen_frame_multiplier} * config.cadence_steps < f) {
        // With a multiplier of 4 and 3 cadence steps the limit is 12, so this is first reached at
        // f = 13, the fourteenth frozen frame in a row.
        e0.converged = 1;
    }
    s.frozen_frames = add_u32(f, 1);
}

}  // namespace zo
