// The dynamic-optimisation run: a full estimate only when the scene has
// moved, and in between the white point follows the quick grey world.
#include "awb/awb_run_prologue.h"
#include "awb/awb_state.h"

namespace zo {

namespace {

bool same_range(const ::awb_cct_range &a, const ::awb_cct_range &b) {
    return a.min_cct == b.min_cct && a.max_cct == b.max_cct;
}

enum class next_step { track, full };

// When the white-point filter is long the scene is tracked at a slower rate.
uint64_t dynamic_period_us(const awb_state &awb) {
    // The rate is 68 over the filter length, rounded: 10 gives 7 Hz, 34 gives 2 Hz. From a length
    // of 137 it rounds to 0, which awb_rate_period_us raises to 1 Hz.
    const uint32_t length = filter_get_filter_length(awb.white_point_filter);
    const uint32_t rate = length == 0 ? 30u : static_cast<uint32_t>(68.0f / length + 0.5f);
    return awb_rate_period_us(rate);
}

// Chooses this frame's work and keeps the rate state as it goes, so it must be called once per
// run. A change of mode or range wins over the timing.
next_step schedule(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                   const ::awb_cct_range &range) {
    const uint64_t period = dynamic_period_us(awb);
    uint64_t elapsed = in.timestamp_us + awb.rate_carry_us - awb.last_full_estimate_us;
    const bool same_mode = awb.last_mode == -1 || awb.last_mode == static_cast<int32_t>(mode);
    if (!same_mode) {
        awb_reseed_on_mode_change(awb, mode);
        return next_step::full;
    }
    // A mode change returns above before the range is stored, so a range that changed with it
    // brings a second full estimate on the next run.
    if (!same_range(range, awb.stored_range)) {
        awb.stored_range = range;
        return next_step::full;
    }
    // While the scene is still, a passed period is only noted. Once the scene moves, the noted
    // period lets the next frame estimate in full without waiting.
    if (!awb.full_estimate_due) {
        if (elapsed >= period) {
            awb.period_elapsed = 1;
            elapsed %= period;
        }
        awb.rate_carry_us = elapsed;
        return next_step::track;
    }
    if (awb.period_elapsed) {
        awb.period_elapsed = 0;
        return next_step::full;
    }
    // Due, but too early. The tracking run judges the due flag anew, so the request can lapse
    // before the period is over.
    if (elapsed < period) {
        awb.rate_carry_us = elapsed;
        return next_step::track;
    }
    awb.rate_carry_us = elapsed % period;
    return next_step::full;
}

}  // namespace

result_code awb_run_dynamic(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                            const ::awb_cct_range *range_in, const awb_white_coordinate *coordinate,
                            float t) {
    awb_run_start start{};
    result_code ended = result_ok;
    // No step of its own after the beginning, and no copy kept: the copied results and the
    // caller's range and coordinate are left alone by this variant.
    if (awb_open_run(in, awb, mode, range_in, coordinate, t, false, start, ended, [] {}))
        return ended;
    awb_results &working = start.working;
    const ::awb_cct_range &range = start.range;
    int32_t status = awb_status_no_estimate;
    bool estimated = false;
    if (schedule(in, awb, mode, range) == next_step::track) {
        // Held by value, because the quick grey world renews this same entry and the step between
        // the two points is needed below.
        const polygon_vertex previous = awb.estimates[awb_grey_world].point;
        if (awb_grey_world_quick(in, awb) == result_ok) {
            const polygon_vertex &now = awb.estimates[awb_grey_world].point;
            const float qgw[2] = {now.x, now.y};
            // Steers the schedule of the next run; this one stays a tracking run.
            awb.full_estimate_due = awb_estimate_due(in, awb, qgw);
            status = awb_status_tracking;
            float white[2] = {working.accurate_r_per_g, working.accurate_b_per_g};
            filter_get_last_unfiltered_data_f(awb.white_point_filter, white);
            // The white point takes the grey world's own step: if that goes from 0.50 to 0.52, a
            // white ratio of 0.60 becomes 0.62.
            white[0] += now.x - previous.x;
            white[1] += now.y - previous.y;
            float confidence = -1.0f;
            awb_hold_and_store(in, awb, mode, white, confidence);
            estimated = true;
        }
    } else {
        float candidate[2], confidence = -1.0f;
        if (awb_full_estimate(in, awb, mode, range, true, candidate, confidence)) {
            status = awb_status_full_estimate;
            estimated = true;
        }
    }
    // Reached when the quick grey world fails as well as when a full estimate does. Without a
    // usable range the status becomes no estimate.
    if (!estimated) status = awb_fall_back_to_range(awb, range, working);
    awb_record_status(awb, status);
    awb_convergence(awb, status, working, t);
    return awb_finish_run(in, awb, mode, working, false, range_in, coordinate, t);
}

}  // namespace zo

// Takes the dynamic run whatever algorithm version the tuning names.
extern "C" result_code awb_run_dynamic_optimization(atbx_frame *frame, awb_state *awb,
                                                    uint32_t operation_mode,
                                                    const ::awb_cct_range *range,
                                                    const awb_white_coordinate *coordinate,
                                                    float convergence_time) {
    if (!awb) return result_bad_argument;
    return zo::awb_run_dynamic(awb_read_frame_inputs(zo::frame_view(frame)), *awb, operation_mode,
                               range, coordinate, convergence_time);
}
