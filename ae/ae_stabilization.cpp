// The temporal stabiliser of the total target exposure per exposure: its
// filters and their length from the convergence time, the thresholds that
// decide convergence, the blend over large scene changes and the hold against
// reversals.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ae/ae_convergence.h"
#include "ae/ae_numeric.h"
#include "ae/ae_ramp.h"
#include "analysis/frame_view.h"
#include "platform/zo_log.h"

namespace {

int32_t filter_sample(uint32_t total) {
    return int32_t(std::min<uint32_t>(total, std::numeric_limits<int32_t>::max()));
}

int32_t saturate_i32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

float saturation_share(const frame_analysis &a) {
    // The pooled-channel array that holds the share is the weighted
    // histogram's; the plain one has none.
    return zo::histogram_saturation(a.weighted_histogram ? a.weighted_histogram : a.histogram);
}

// The converged threshold for the lux of the frame: c from 20 lux up, n x c
// at 10 lux and below.
float lux_threshold(float lux, float c, float n) {
    return zo::ae_ramp(lux, 10.0f, n * c, 20.0f, c);
}

// Over large scene changes whose light stays the same, blends the new total
// with the last stabilised one for five runs.
void blend_counted(const zo::frame_view &frame, const zo::ae_convergence_state &s,
                   const zo::ae_stabilize_inputs &in, uint32_t i, uint32_t &total,
                   uint32_t &counter) {
    const bool exposure_0_converged = in.exposures && in.exposures[0].converged;
    if (exposure_0_converged || in.lux_changed || !(in.converged_lux > 0.0001f) ||
        frame.low_light().value_or(true) || !in.history) {
        counter = 0;
        return;
    }
    const zo::ae_debug_history &h = *in.history;
    const uint32_t now = h.index % zo::ae_history_slots;
    const float v = float(h.lux[now]);
    const float x = frame.lux().value_or(0.0f);
    const bool same_light = v != 0.0f && x > 0.0001f && std::fabs(x - v) / std::max(v, x) < 0.45f;
    if (!same_light) {
        counter = 0;
        return;
    }
    const float E = float(h.highlight_percentile[now]);
    const float F = float(h.highlight_percentile[zo::ae_history_previous_slot(h)]);
    const uint32_t stabilized = s.stabilized_total[i];
    if (E == 0.0f || F == 0.0f || stabilized == 0) return;
    if (std::fabs(E - F) / F > 0.3f) counter = 5;
    if (counter == 0) return;
    const float t = float(s.convergence_time_q8) / 256.0f;
    const float w = t <= 0.1f ? 0.1f : std::min(1.0f, t);
    total = zo::trunc_u32(w * float(total) + (1.0f - w) * float(stabilized));
    counter -= 1;
}

// The count goes on in AE's record of the frame; a frame without a toolbox
// behind it has no record to carry it, and starts from 0.
void blend_scene_change(const zo::frame_view &frame, const zo::ae_convergence_state &s,
                        const zo::ae_stabilize_inputs &in, uint32_t i, uint32_t &total) {
    ae_frame_exchange own{};
    const bool carried = copy_exchange(frame.toolbox_frame(), &own);
    blend_counted(frame, s, in, i, total, own.blend_counter);
    if (carried) publish_exchange(frame.toolbox_frame(), own);
}

}  // namespace

extern "C" uint32_t stabilize_total_target_exposure(atbx_frame *frame, uint32_t *time_window,
                                                    uint32_t convergence_time_q8,
                                                    temporal_filter *filter, int32_t *last_delta,
                                                    uint32_t exposure_index, uint32_t new_total,
                                                    uint32_t previous_total) {
    return zo::ae_stabilize_total(zo::frame_view(frame), time_window, convergence_time_q8, filter,
                                  last_delta, exposure_index, new_total, previous_total);
}

uint32_t zo::ae_stabilize_total(const frame_view &frame, uint32_t *time_window,
                                uint32_t convergence_time_q8, temporal_filter *filter,
                                int32_t *last_delta, uint32_t exposure_index, uint32_t new_total,
                                uint32_t previous_total) {
    const frame_analysis *a = frame.analysis(exposure_index);
    if (!a) return new_total;
    const float s = exposure_index == 1 && frame.stitched(1) ? 0.0f : saturation_share(*a);
    uint32_t age = zo::trunc_u32(float(convergence_time_q8) / 256.0f * 1000000.0f * (1.0f - s));
    if (time_window) {
        age = std::min(age, *time_window);
        *time_window = age;
    }
    int32_t y = filter_sample(new_total);
    if (filter) {
        const int32_t sample = y;
        filter_put_data(filter, &sample, frame.timestamp_us(), age, 1);
        filter_get_data(filter, &y);
    }
    uint32_t out = uint32_t(std::max(0, y));
    int64_t delta = int64_t{out} - previous_total;
    const int32_t last = last_delta ? *last_delta : 0;
    // No reversal within one stabilisation.
    if ((last > 0 && delta < 0) || (last < 0 && delta > 0)) {
        out = previous_total;
        delta = 0;
    }
    // An exposure of the two-exposure mode that was converged holds.
    const ae_frame_exchange ae = frame.from_ae();
    if (ae.two_exposure_mode && frame.converged(exposure_index) && ae.two_exposure_index == 0) {
        out = previous_total;
        delta = 0;
    }
    if (last_delta) *last_delta = saturate_i32(delta);
    return out;
}

namespace zo {

void ae_convergence_state_init(ae_convergence_state &state, const ae_config &config) {
    state = ae_convergence_state{};
    std::fill_n(state.convergence_threshold, ae_exposure_slots, config.convergence_threshold);
    state.time_budget = trunc_u32(float(config.convergence_time_q8) / 256.0f * 1000000.0f);
}

void ae_reset_face_filters(ae_convergence_state &s) {
    for (uint32_t k = 0; k < ae_exposure_slots; ++k) {
        if (s.face_median_filter[k] && filter_get_count(s.face_median_filter[k]))
            filter_reset_f(s.face_median_filter[k], nullptr);
        if (s.face_target_filter[k] && filter_get_count(s.face_target_filter[k]))
            filter_reset_f(s.face_target_filter[k], nullptr);
    }
}

uint32_t ae_stabilize_filter_length(uint32_t convergence_time_q8) {
    return std::max<uint32_t>(1, uint32_t(uint64_t{convergence_time_q8} * 34 / 256));
}

uint32_t ae_convergence_time_ceiling_q8(uint32_t tuned_q8) {
    return std::clamp<uint32_t>(tuned_q8, ae_convergence_time_bound_q8, 0xffffu);
}

result_code ae_convergence_size_filters(ae_convergence_state &state, uint32_t length,
                                        uint32_t ceiling_q8) {
    length = std::max<uint32_t>(1, length);
    const uint32_t room = std::max(length, ae_stabilize_filter_length(ceiling_q8));
    // The room first, which is all that may fail: a failure leaves every
    // filter that exists as it was, but for its room.
    for (uint32_t i = 0; i < ae_exposure_slots; ++i) {
        temporal_filter *&stabilize = state.stabilize_filter[i];
        if (!stabilize)
            stabilize = filter_create_reserved(filter_type_decaying_mean, length, room, 1);
        else if (filter_get_capacity(stabilize) < room)
            stabilize = filter_reserve(stabilize, room);
        temporal_filter *&face = state.face_target_filter[i];
        if (!face)
            face = filter_create_reserved_f(filter_type_timed_trimmed_mean, length, room, 1);
        else if (filter_get_capacity(face) < room)
            face = filter_reserve_f(face, room);
        if (filter_get_capacity(stabilize) < room || filter_get_capacity(face) < room)
            return result_out_of_memory;
    }
    for (uint32_t i = 0; i < ae_exposure_slots; ++i) {
        temporal_filter *&stabilize = state.stabilize_filter[i];
        temporal_filter *&face = state.face_target_filter[i];
        filter_resize_in_place(stabilize, length);
        filter_resize_in_place_f(face, length);
        // Room beyond a lowered ceiling goes back; where that fails the
        // filter keeps it, which changes nothing it does.
        stabilize = filter_reserve(stabilize, room);
        face = filter_reserve_f(face, room);
    }
    state.convergence_ceiling_q8 = ceiling_q8;
    state.convergence_time_q8 = std::min(state.convergence_time_q8, ceiling_q8);
    state.ceiling_logged = 0;
    return result_ok;
}

void ae_convergence_make_face_median_filters(ae_convergence_state &state) {
    for (temporal_filter *&f : state.face_median_filter)
        if (!f) f = filter_create_f(filter_type_median, 3, nullptr, 1);
}

void ae_convergence_destroy_filters(ae_convergence_state &state) {
    for (uint32_t i = 0; i < ae_exposure_slots; ++i) {
        for (temporal_filter **f : {&state.stabilize_filter[i], &state.face_target_filter[i],
                                    &state.face_median_filter[i]}) {
            filter_destroy(*f);
            *f = nullptr;
        }
    }
}

void ae_update_convergence_time(ae_convergence_state &state, const ae_config &config,
                                float seconds) {
    const float c = float(state.convergence_time_q8) / 256.0f;
    if (c - 0.01f < seconds && seconds < c + 0.01f) return;
    if (seconds < 0.0f) {
        if (state.convergence_time_q8 == 0) state.convergence_time_q8 = config.convergence_time_q8;
        return;
    }
    // A time beyond the 8.8 range is the longest one, not a wrapped short one.
    const uint32_t asked = saturate_u16(trunc_u32(seconds * 256.0f));
    if (asked > state.convergence_ceiling_q8 && !state.ceiling_logged) {
        zo_log(log_info, "AE: convergence time %.2f s held at %.2f s", double(seconds),
               double(state.convergence_ceiling_q8) / 256.0);
        state.ceiling_logged = 1;
    }
    state.convergence_time_q8 = std::min(asked, state.convergence_ceiling_q8);
    // This runs inside a frame: the filters were made with room for every
    // length up to the ceiling's, so they re-size in place and a frame can
    // neither allocate nor lose a filter to a failed allocation.
    const uint32_t length = ae_stabilize_filter_length(state.convergence_time_q8);
    for (uint32_t i = 0; i < ae_exposure_slots; ++i) {
        filter_resize_in_place(state.stabilize_filter[i], length);
        filter_resize_in_place_f(state.face_target_filter[i], length);
    }
}

float ae_face_exit_slowdown(int64_t elapsed_us, uint64_t exit_delay_us) {
    if (elapsed_us <= 0) return 4.0f;
    // Only a positive delay longer than the time elapsed is divided by.
    if (uint64_t(elapsed_us) >= exit_delay_us) return 1.0f;
    return 4.0f - 3.0f * float(elapsed_us) / float(exit_delay_us);
}

void ae_stabilize_exposures(const frame_view &frame, ae_convergence_state &state,
                            const ae_stabilize_inputs &in, uint32_t (*totals)[ae_plan_entries]) {
    if (!totals || !in.config) return;
    const ae_config &config = *in.config;
    const uint32_t n = std::min(in.exposure_count, ae_exposure_slots);
    const float tuned = config.convergence_threshold;
    const std::optional<gtm_exchange> gtm = frame.from_gtm();
    for (uint32_t i = 0; i < n; ++i) {
        bool hard;
        bool restart;
        if (i == 0 && n % 2 == 1) {
            hard = in.region_changed;
            restart = !in.frozen && (in.ev_changed || in.searching) ? true : in.switch_pending;
        } else {
            hard = i >= in.previous_exposure_count;
            restart = in.ev_changed;
        }
        if (frame && gtm) {
            const uint8_t s = gtm->feature_switch;
            if ((state.tone_switch_previous == 0 && s) ||
                (state.tone_switch_countdown >= 1 && state.tone_switch_countdown <= 40)) {
                state.tone_switch_countdown = (state.tone_switch_countdown + 1) % 40;
                hard = true;
            }
            state.tone_switch_previous = s;
        }
        if (in.limits) {
            // Kept as the integer: a largest total saturated at the u32
            // maximum rounds up past it as a float.
            const uint32_t max_total =
                trunc_u32(float(in.limits->max_exposure_time) * get_maximum_total_gain(in.limits));
            const float M = float(max_total);
            if (M != 0.0f && std::fabs(M - float(state.previous_max_total)) / M > 0.1f &&
                std::fabs(float(state.stabilized_total[i]) - M) / M < 0.02f)
                hard = true;
            state.previous_max_total = max_total;
        }
        const bool reset = in.lux_changed || hard;

        uint32_t &total = totals[i][0];
        if (!frame || !in.stabilise || in.switch_pending) {
            if (restart) {
                if (state.stabilize_filter[i]) filter_reset(state.stabilize_filter[i], nullptr);
                state.current_total[i] = state.stabilized_total[i] = total;
                state.convergence_threshold[i] = tuned;
                if (state.face_target_filter[i])
                    filter_reset_f(state.face_target_filter[i], nullptr);
            }
            continue;
        }

        float &threshold = state.convergence_threshold[i];
        const bool converged = in.exposures && in.exposures[i].converged;
        const float distance = in.exposures ? in.exposures[i].distance : 0.0f;
        if (reset) {
            threshold = tuned;
        } else if (!converged || in.region_metered) {
            if (std::fabs(distance) > threshold) threshold = tuned;
        } else {
            const float lux = frame.filtered_lux();
            const float c = config.converged_threshold;
            const float c2 = config.converged_threshold_faces;
            if (!in.face_hold) {
                threshold = lux_threshold(lux, c, 6.0f);
            } else if (in.face_hold_flag) {
                threshold = lux_threshold(lux, c2, 5.0f);
            } else {
                threshold = std::max(threshold, c);
                if (std::fabs(state.convergence_threshold[0] - c2) < 0.0001f) {
                    threshold = 2.0f * c2;
                    zo::ae_reset_face_filters(state);
                }
            }
        }

        state.current_total[i] = state.stabilized_total[i];
        blend_scene_change(frame, state, in, i, total);
        const uint32_t y = ae_stabilize_total(
            frame, &state.time_budget,
            std::max<uint32_t>(config.convergence_time_q8, state.convergence_time_q8),
            state.stabilize_filter[i], &state.last_delta[i], i, total, state.current_total[i]);
        state.stabilized_total[i] = total = y;
        if (state.current_total[i] == 0 && i < frame.exposure_count())
            state.current_total[i] = frame.total_exposure(i);
    }
}

}  // namespace zo
