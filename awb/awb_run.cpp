// The per-frame run: the plain variant limits full estimates to the tuned
// rate and can lock on a converged result; tuning version 4 selects the
// dynamic one.
#include <cmath>

#include "awb/awb_run_prologue.h"
#include "awb/awb_state.h"

namespace zo {

namespace {

// The status word carries two fields: its low byte and the bits above it must both be non-zero,
// with at least one face. 0x0101 passes, 0x0100 and 0x0001 do not.
bool skips_rate_limit(const awb_frame_inputs &in) {
    // A fresh face detection asks for an estimate on this very frame.
    const face_state *faces = in.faces;
    return faces && faces->num_faces >= 1 && (faces->status & 0xff) != 0 &&
           (faces->status >> 8) != 0;
}

// Runs inside awb_open_run, so flash and manual frames keep the face history current too. The
// previous value moves only when the stable value changes. With no faces and no hold all three
// fields clear, which also lets the face open the lock once more.
void follow_stable_face(const awb_frame_inputs &in, awb_state &awb) {
    const uint8_t stable = in.stable_face;
    if (stable != awb.current_stable_face) {
        awb.previous_stable_face = awb.current_stable_face;
        awb.current_stable_face = stable;
    }
    const bool no_faces = !in.faces || in.faces->num_faces <= 0;
    if (no_faces && !in.ae_face_hold) {
        awb.previous_stable_face = 0;
        awb.current_stable_face = 0;
        awb.face_unlock_latch = 0;
    }
}

// The lock follows how still the output stays; after a change of mode it
// stays off for frames in proportion to the jump.
void lock_bookkeeping(awb_state &awb, uint32_t mode, const float candidate[2], float confidence) {
    // The lock value is in ten-thousandths: 100 gives a threshold of 0.01 in either ratio.
    const float threshold = static_cast<float>(awb.config.block.lock_value) / 10000.0f;
    const float d1 = std::fabs(candidate[0] - awb.previous_output[0]);
    const float d2 = std::fabs(candidate[1] - awb.previous_output[1]);
    if (awb.current_mode != awb.last_mode && mode != 0) {
        const float a = 0.5f * (d1 + d2), tenth = threshold / 10.0f;
        // A linear ramp between a tenth of the threshold and the threshold. With 0.01 a mean jump
        // of 0.007 gives 0.006 / 0.009 * 34 = 22 frames, truncated. A threshold of 0 is caught by
        // the first test, so the division never sees a zero span.
        if (a >= threshold)
            awb.lock_countdown = 34;
        else if (tenth < a)
            awb.lock_countdown = static_cast<int32_t>((a - tenth) / (threshold - tenth) * 34.0f);
        else
            awb.lock_countdown = 0;
    }
    // This function only clears the lock, never sets it. The countdown drops on the run that sets
    // it too, so 34 covers this run and the next 33.
    if (awb.lock_countdown != 0) {
        awb.lock = 0;
        --awb.lock_countdown;
    } else if (confidence <= awb.config.block.confidence_floor || d1 >= threshold ||
               d2 >= threshold) {
        awb.lock = 0;
    }
    awb.previous_output[0] = candidate[0];
    awb.previous_output[1] = candidate[1];
}

}  // namespace

uint64_t awb_rate_period_us(uint32_t rate_hz) {
    // A rate of 0 counts as 1 Hz, which keeps the division defined. 60 Hz gives 16667 us after
    // rounding.
    const uint32_t rate = rate_hz < 1 ? 1 : rate_hz;
    return static_cast<uint64_t>(1000000.0 / rate + 0.5);
}

result_code awb_run_plain(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                          const ::awb_cct_range *range_in, const awb_white_coordinate *coordinate,
                          float t) {
    awb_run_start start{};
    result_code ended = result_ok;
    uint8_t stable_before = 0;
    // The old stable value is read just before follow_stable_face overwrites it; the lock test
    // below needs it to tell that a face has just become stable.
    if (awb_open_run(in, awb, mode, range_in, coordinate, t, true, start, ended, [&] {
            stable_before = awb.current_stable_face;
            follow_stable_face(in, awb);
        }))
        return ended;
    awb_results &working = start.working;
    const ::awb_cct_range &range = start.range;
    int32_t status = awb_status_no_estimate;
    // Starting from the previous output makes a rate-limited run look unmoved to lock_bookkeeping.
    float candidate[2] = {awb.previous_output[0], awb.previous_output[1]};
    float confidence = -1.0f;
    bool estimate = true;
    // A convergence time within 0.01 of zero lifts the rate limit, so every frame may estimate.
    if (std::fabs(t) >= 0.01f && !skips_rate_limit(in)) {
        if (awb.last_mode != -1 && awb.last_mode != awb.current_mode) {
            awb_reseed_on_mode_change(awb, mode);
        } else {
            const uint64_t elapsed =
                in.timestamp_us + awb.rate_carry_us - awb.last_full_estimate_us;
            const uint64_t period = awb_rate_period_us(awb.config.block.run_rate_hz);
            if (elapsed >= period) {
                // The overshoot is carried so that the mean rate holds: with a period of 33333 us,
                // 40000 elapsed leaves 6667 towards the next estimate.
                awb.rate_carry_us = elapsed % period;
            } else {
                // Only the estimate is skipped: convergence, the lock and the output step still
                // run. The counter holds the unbroken count of such frames with a face event.
                estimate = false;
                awb.face_counter = awb.face_event ? awb.face_counter + 1 : 0;
            }
        }
    }
    if (estimate) {
        const ::awb_cct_range none{0, 0};
        const awb_white_coordinate origin{0, 0};
        awb_judge_convergence(in, awb, mode, range_in ? *range_in : none,
                              coordinate ? *coordinate : origin, t);
        // A locked run returns before awb_finish_run, so the results, the records and the frame
        // counter stay as they were.
        if (awb.lock) {
            // A face that has just become stable may open the lock once.
            if (stable_before != 1 && in.stable_face && !awb.face_unlock_latch)
                awb.face_unlock_latch = 1;
            else
                return result_ok;
        }
        if (awb_full_estimate(in, awb, mode, range, false, candidate, confidence)) {
            status = awb_status_full_estimate;
        } else {
            status = awb_fall_back_to_range(awb, range, working);
            // The lock compares the next candidate with this neutral point, since lock_bookkeeping
            // stores it as the previous output.
            candidate[0] = candidate[1] = 1.0f;
            confidence = -1.0f;
        }
    }
    awb_record_status(awb, status);
    awb_convergence(awb, status, working, t);
    // Must come before awb_finish_run, which overwrites the last mode that the bookkeeping
    // compares with the current one.
    lock_bookkeeping(awb, mode, candidate, confidence);
    return awb_finish_run(in, awb, mode, working, true, range_in, coordinate, t);
}

}  // namespace zo

using namespace zo;

extern "C" result_code awb_run(atbx_frame *frame, awb_state *awb, uint32_t operation_mode,
                               const ::awb_cct_range *manual_cct_range,
                               const awb_white_coordinate *manual_white_coordinate,
                               float convergence_time) {
    if (!awb) return result_bad_argument;
    const awb_frame_inputs in = awb_read_frame_inputs(zo::frame_view(frame));
    if (awb->config.block.algorithm_version == 4)
        return awb_run_dynamic(in, *awb, operation_mode, manual_cct_range, manual_white_coordinate,
                               convergence_time);
    return awb_run_plain(in, *awb, operation_mode, manual_cct_range, manual_white_coordinate,
                         convergence_time);
}

// Takes the plain run whatever algorithm version the tuning names.
extern "C" result_code awb_run_wo_dynamic_optimization(atbx_frame *frame, awb_state *awb,
                                                       uint32_t operation_mode,
                                                       const ::awb_cct_range *range,
                                                       const awb_white_coordinate *coordinate,
                                                       float convergence_time) {
    if (!awb) return result_bad_argument;
    return awb_run_plain(awb_read_frame_inputs(zo::frame_view(frame)), *awb, operation_mode, range,
                         coordinate, convergence_time);
}
