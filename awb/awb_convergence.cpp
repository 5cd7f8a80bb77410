// Convergence: how far the white point still moves (the distance the results
// report), the lock on a converged result and the judgement that breaks it,
// and when the dynamic run wants a full estimate again.
#include <algorithm>
#include <cmath>

#include "awb/awb_state.h"

namespace zo {

namespace {

// One second in microseconds, passed as the age limit with each sample this file puts into a
// filter.
constexpr uint32_t max_sample_age_us = 1000000;
// The dynamic run judges movement against a finer lower distance.
constexpr float dynamic_distance_low = 0.002f;
constexpr float dynamic_distance_high = 0.45f;

// Mean of the two mean absolute differences of a filter's samples against
// its companion's output.
float movement(const temporal_filter *filter, const temporal_filter *companion,
               const float fallback[2]) {
    // The fallback is loaded first, so the reference is defined even if the companion has no
    // output to write.
    float reference[2] = {fallback[0], fallback[1]};
    filter_get_data_f(companion, reference);
    float d[2] = {0.0f, 0.0f};
    filter_get_diff_f(filter, reference, d);
    return 0.5f * (d[0] + d[1]);
}

// Maps low..high onto 0..1 and clamps outside it. With 0.002 and 0.45, a movement of 0.226 gives
// 0.5. The two tests come first, so the division runs only when low < f < high and its divisor
// cannot be zero.
float ramp(float f, float low, float high) {
    if (f >= high) return 1.0f;
    if (f <= low) return 0.0f;
    return (f - low) / (high - low);
}

bool same_range(const ::awb_cct_range &a, const ::awb_cct_range &b) {
    return a.min_cct == b.min_cct && a.max_cct == b.max_cct;
}

bool same_coordinate(const awb_white_coordinate &a, const awb_white_coordinate &b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

// Takes the filtered white point into the working results, then measures how far the filter's
// samples lie from the companion's output. The mean of both channels, ramped, is the reported
// distance; the lock is decided from the raw difference of each channel instead.
float awb_convergence(awb_state &awb, int32_t status, awb_results &working, float t) {
    // A range fallback with practically no convergence time reports the former distance and leaves
    // lock, hold and white point as they were.
    if (std::fabs(t) <= 0.01f && status == awb_status_range_fallback)
        return working.distance_from_convergence;
    float accurate[2] = {working.accurate_r_per_g, working.accurate_b_per_g};
    filter_get_data_f(awb.white_point_filter, accurate);
    working.accurate_r_per_g = accurate[0];
    working.accurate_b_per_g = accurate[1];
    float reference[2] = {accurate[0], accurate[1]};
    filter_get_data_f(awb.white_point_companion, reference);
    float d[2] = {0.0f, 0.0f};
    filter_get_diff_f(awb.white_point_filter, reference, d);
    const float f = 0.5f * (d[0] + d[1]);
    working.distance_from_convergence =
        ramp(f, awb.convergence_distance_low, awb.convergence_distance_high);
    // lock_value counts in 1/10000, so 50 gives 0.005. Both channels must lie strictly below the
    // threshold, so a lock_value of 0 never locks.
    const float threshold = static_cast<float>(awb.config.block.lock_value) / 10000.0f;
    awb.lock = threshold > std::fabs(d[0]) && threshold > std::fabs(d[1]);
    if (awb.hold && working.distance_from_convergence < 0.0001f) awb.hold = 0;
    return working.distance_from_convergence;
}

// Decides whether the locked result may stand for another frame. Each early return leaves the lock
// cleared; only a run to the end keeps it and copies results_copy into results.
void awb_judge_convergence(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                           const ::awb_cct_range &range, const awb_white_coordinate &coordinate,
                           float t) {
    uint8_t face_ok = 1;
    // Has to run before the lock is tested below, because it can clear the lock itself when the
    // grey world moved, and can end a pending face event during a face hold.
    awb_face_state(in, awb, face_ok);
    if (!face_ok) {
        // Faces came or went: the judgement starts over once they settle.
        awb.previous_stable_face = awb.current_stable_face = 0;
        awb.face_unlock_latch = 0;
        awb.face_event = 1;
        // Counting starts at 1. With a frame count of 3, the next three calls raise it to 4, and
        // the call after that ends the event if exposure has converged.
        awb.face_counter = 1;
        awb.lock = 0;
        return;
    }
    const int32_t m = awb.config.block.face_event_frame_count;
    const bool converged = in.ae_converged != 0;
    if (awb.face_counter > m && converged) {
        awb.face_event = 0;
        awb.face_counter = 0;
    } else if (awb.face_event) {
        // The cap at m + 1 keeps the counter just past the threshold while exposure is still
        // converging, instead of letting it grow.
        awb.face_counter = std::min(std::max(0, awb.face_counter + 1), m + 1);
        awb.lock = 0;
        return;
    } else if (awb.face_present && !converged) {
        awb.lock = 0;
        return;
    }
    const int32_t signed_mode = static_cast<int32_t>(mode);
    // A lock holds only for the mode it was made in, and for modes 8 and 9 only for the very same
    // range or coordinate; any difference, however small, drops it.
    if (!awb.lock || signed_mode != awb.last_mode ||
        (mode == 8 && !same_range(range, awb.caller_range)) ||
        (mode == 9 && !same_coordinate(coordinate, awb.caller_coordinate))) {
        awb.lock = 0;
        return;
    }
    const float held[2] = {awb.results_copy.accurate_r_per_g, awb.results_copy.accurate_b_per_g};
    temporal_filter *f = awb.white_point_filter;
    // The held point enters both filters with this frame's time, so they go on from the locked
    // result when the lock breaks.
    filter_put_data_f(f, held, in.timestamp_us, max_sample_age_us, filter_get_filter_length(f));
    filter_put_data_f(awb.white_point_companion, held, in.timestamp_us, max_sample_age_us, 8);
    // awb_face_state measures the face hold from this time, so a locked run with faces present
    // must keep renewing it.
    if (awb.face_present) awb.face_hold_time_us = in.timestamp_us;
    awb.last_full_estimate_us = in.timestamp_us;
    awb.results = awb.results_copy;
    if (t > 0.0f) awb.last_convergence_time = t;
}

// Answers 1 when the quick grey world or the white point still moves, or when the tracking filter
// has too few samples to tell.
uint8_t awb_estimate_due(const awb_frame_inputs &in, awb_state &awb, const float qgw[2]) {
    temporal_filter *tracking = awb.tracking_filter;
    filter_put_data_f(tracking, qgw, in.timestamp_us, max_sample_age_us,
                      filter_get_filter_length(tracking));
    filter_put_data_f(awb.tracking_companion, qgw, in.timestamp_us, max_sample_age_us, 1);
    if (filter_get_count(tracking) <= awb.config.block.min_filter_count) return 1;
    // These limits stay in the state, so awb_convergence ramps its distance with them from here
    // on.
    awb.convergence_distance_low = dynamic_distance_low;
    awb.convergence_distance_high = dynamic_distance_high;
    const float r = ramp(movement(tracking, awb.tracking_companion, qgw), dynamic_distance_low,
                         dynamic_distance_high);
    const float here[2] = {awb.results.accurate_r_per_g, awb.results.accurate_b_per_g};
    const float f = movement(awb.white_point_filter, awb.white_point_companion, here);
    // The conditional covers the whole "or": either movement alone makes an estimate due.
    return f > awb.convergence_distance_low || r > 0.0f ? 1 : 0;
}

}  // namespace zo

using namespace zo;

extern "C" result_code awb_converge_status_judgement(atbx_frame *frame, awb_state *awb,
                                                     uint32_t operation_mode,
                                                     const ::awb_cct_range *range,
                                                     const awb_white_coordinate *coordinate,
                                                     float convergence_time) {
    if (!awb) return result_bad_argument;
    // A null range or coordinate is judged as zeros, which matter only in modes 8 and 9.
    awb_judge_convergence(awb_read_frame_inputs(zo::frame_view(frame)), *awb, operation_mode,
                          range ? *range : ::awb_cct_range{0, 0},
                          coordinate ? *coordinate : awb_white_coordinate{0, 0}, convergence_time);
    return result_ok;
}

extern "C" uint8_t awb_dynamic_estimate_due(atbx_frame *frame, awb_state *awb,
                                            const float quick_grey_world[2]) {
    // Without a state or grey world nothing can be judged, so the full estimate is asked for.
    if (!awb || !quick_grey_world) return 1;
    return awb_estimate_due(awb_read_frame_inputs(zo::frame_view(frame)), *awb, quick_grey_world);
}

extern "C" float awb_update_convergence(awb_state *awb, int32_t status, awb_results *working,
                                        float convergence_time) {
    if (!awb || !working) return 0.0f;
    return awb_convergence(*awb, status, *working, convergence_time);
}
