// The white-point filters and the history ring: seeding, resetting, and the
// store of each frame's white point, held while auto mode settles and taken
// as it is while a new light comes in.
#include <algorithm>
#include <cmath>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

// Samples older than this no longer count toward the filtered white point.
constexpr uint32_t max_sample_age_us = 1000000;

// A release lasts until the light before has aged out, and at most until
// every sample of the filter is the new light's (a timestamp that stands
// still or goes back ends it too).
bool release_over(const awb_frame_inputs &in, const awb_state &awb) {
    const uint64_t start = awb.light_release_start_us;
    return in.timestamp_us < start || in.timestamp_us - start >= max_sample_age_us ||
           awb.light_release_puts >= filter_get_filter_length(awb.white_point_filter);
}

}  // namespace

void awb_seed_filter_pair(temporal_filter *filter, temporal_filter *companion,
                          const float white_point[2]) {
    filter_put_data_f(filter, white_point, 0, 0, filter_get_filter_length(filter));
    filter_put_data_f(companion, white_point, 0, 0, 2);
}

void awb_reset_filter_pair(temporal_filter *filter, temporal_filter *companion) {
    filter_reset_f(filter, nullptr);
    filter_reset_f(companion, nullptr);
}

void awb_put_white_point(const awb_frame_inputs &in, awb_state &awb, const float white_point[2],
                         uint32_t companion_min_count) {
    temporal_filter *f = awb.white_point_filter;
    // While a new light is taken in, samples count by their age alone, so
    // that the light before fades out of the filtered white point within
    // their age limit.
    const uint32_t min_count = awb.light_release ? 1u : filter_get_filter_length(f);
    if (awb.light_release) ++awb.light_release_puts;
    filter_put_data_f(f, white_point, in.timestamp_us, max_sample_age_us, min_count);
    filter_put_data_f(awb.white_point_companion, white_point, in.timestamp_us, max_sample_age_us,
                      companion_min_count);
}

namespace {

// The white-point filter and its companion hold `point` alone.
void start_afresh(awb_state &awb, const float point[2]) {
    awb_reset_filter_pair(awb.white_point_filter, awb.white_point_companion);
    awb_seed_filter_pair(awb.white_point_filter, awb.white_point_companion, point);
}

// The filtered white point, or `fallback` where the filter holds none.
void filtered_or(const awb_state &awb, const float fallback[2], float out[2]) {
    out[0] = fallback[0];
    out[1] = fallback[1];
    filter_get_data_f(awb.white_point_filter, out);
}

// The new light is in: its filtered white point seeds the filter afresh, so
// that no sample of the light before comes back once samples count by number
// again, and the store goes on as from a seed (the first estimates are taken
// until the filter holds enough to hold one).
void end_release(awb_state &awb) {
    const float results[2] = {awb.results.accurate_r_per_g, awb.results.accurate_b_per_g};
    float settled[2];
    filtered_or(awb, results, settled);
    start_afresh(awb, settled);
    awb.light_release = 0;
}

// A strong estimate whose weak stand-ins stood apart from it: they would stay
// in the white point for the filter's length, so the filter starts from it.
void take_strong(awb_state &awb, const float white_point[2]) {
    if (!awb_took_strong(awb.light_watch, white_point) || !awb.hold) return;
    start_afresh(awb, white_point);
}

// A strong estimate of an exposure auto exposure is still moving through,
// away from what the filter holds: the filter starts afresh from it.
void restart_on_strong(awb_state &awb, const float white_point[2], const float colour[2]) {
    float filtered[2];
    filtered_or(awb, white_point, filtered);
    if (!awb_strong_restarts(awb.light_watch, white_point, filtered, colour)) return;
    awb_took_strong(awb.light_watch, white_point);
    start_afresh(awb, white_point);
}

void begin_release(const awb_frame_inputs &in, awb_state &awb) {
    awb.light_watch.strong_put = 0;
    awb_forget_strong(awb.light_watch);
    awb.light_release = 1;
    awb.light_release_start_us = in.timestamp_us;
    awb.light_release_puts = 0;
}

}  // namespace

float awb_hold_and_store(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                         float white_point[2], float &confidence) {
    const awb_tuning_block &b = awb.config.block;
    float &c = confidence;
    float colour[2];
    awb_frame_colour(in, awb, colour);
    const bool new_light = awb_watch_light(in, awb.light_watch, white_point, colour);
    // Read every frame, so that a step seen while a mode other than auto
    // ran, or while a release was under way, is not taken in later.
    const bool colour_stepped = awb_colour_stepped(awb.light_watch);
    if (awb.light_release && (mode != 0 || release_over(in, awb))) end_release(awb);
    if (mode == 0) {
        const bool weak = c < b.confidence_floor && c != -1.0f;
        if (awb.last_mode != 0) {
            awb.hold = 1;
            awb_forget_strong(awb.light_watch);
        } else if ((new_light || colour_stepped) && !awb.light_release) {
            // The light before fades out of the filtered white point as its
            // samples age, and meanwhile every estimate of the new light is
            // taken as it is. A light whose estimates stay within a step of
            // the light before's, or flip too much to agree for a run, shows
            // in the frame's colour instead: weak estimates would otherwise
            // keep the point the light before's strong ones made for good.
            begin_release(in, awb);
        } else if (!awb.light_release) {
            // Strong estimates made while auto exposure moves do not count:
            // the first frames' can be wrong. Once it left an exposure it had
            // settled on, under a frame whose colour moved, two that agree do.
            if (!weak && c != -1.0f && in.ae_converged != 0) take_strong(awb, white_point);
            if (!weak && c != -1.0f) restart_on_strong(awb, white_point, colour);
            const uint32_t needed =
                std::min(filter_get_filter_length(awb.white_point_filter), b.min_filter_count);
            // A weak estimate a step from the strong ones is another answer
            // of the scene: held however few samples the filter has, and
            // while the store still leaves its seed.
            const bool apart = weak && awb_weak_stands_apart(awb.light_watch, white_point);
            if (weak && (apart || filter_get_count(awb.white_point_filter) >= needed)) {
                float held[2];
                filter_get_data_f(awb.white_point_filter, held);
                if (!awb.hold && awb_estimates_left_held(awb.light_watch, white_point, held)) {
                    // Estimates that agree away from the held point for long
                    // are the scene's (a light that changed by less than the
                    // watch's step): taken in as a new light is, or the held
                    // point would stay the light before's for good.
                    begin_release(in, awb);
                } else {
                    // A weak estimate keeps the filtered white point; the
                    // negative confidence marks it as held.
                    if (!awb.hold || apart)
                        std::copy_n(held, 2, white_point);
                    else
                        awb_took_weak(awb.light_watch, white_point);
                    c = -std::fabs(c);
                }
            } else {
                if (weak) awb_took_weak(awb.light_watch, white_point);
                float filtered[2];
                filtered_or(awb, white_point, filtered);
                // Estimates that agree away from the filtered point for long
                // are the scene's: taken in as a new light is, or the light
                // before would stay in the point for the filter's length.
                if (awb_estimates_left_filtered(awb.light_watch, white_point, filtered))
                    begin_release(in, awb);
            }
        }
        if (c >= b.confidence_floor) awb_strong_went_in(awb.light_watch);
    }
    add_record(awb.mkn, debug_records.awb_confidence, &c, 1);
    awb_put_white_point(in, awb, white_point, 1);
    awb.last_full_estimate_us = in.timestamp_us;
    const uint32_t length = awb.buffers.history_length;
    if (awb.buffers.history && length > 0) {
        const uint32_t i = awb.history_index % length;
        awb.buffers.history[i] = white_point[0];
        awb.buffers.history[length + i] = white_point[1];
        awb.history_filled = std::max(awb.history_filled, i + 1);
        awb.history_index = (i + 1) % length;
    }
    return c;
}

}  // namespace zo

extern "C" float awb_hold_filter_and_store(atbx_frame *frame, awb_state *awb,
                                           uint32_t operation_mode, float white_point[2],
                                           float *confidence) {
    if (!awb || !white_point || !confidence) return confidence ? *confidence : 0.0f;
    return zo::awb_hold_and_store(awb_read_frame_inputs(zo::frame_view(frame)), *awb,
                                  operation_mode, white_point, *confidence);
}
