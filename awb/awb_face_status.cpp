// The face status the convergence judgement weighs: whether faces came or
// went since the face memory last looked, and whether a face hold lasts;
// a scene that moved under the hold ends it.
#include <cmath>

#include "awb/awb_state.h"

namespace zo {

namespace {

// Least grey-world movement, per channel, that a face hold must tolerate.
constexpr float min_unlock = 0.1f;

}  // namespace

// Compares this frame's faces with the face memory, then lets the scene's movement end the hold.
// face_ok comes out 0 when presence, count or hold changed and no hold covers the change.
result_code awb_face_state(const awb_frame_inputs &in, awb_state &awb, uint8_t &face_ok) {
    const awb_tuning_block &b = awb.config.block;
    // Without usable skin tuning faces cannot affect the white point, so they count as settled and
    // the state stays untouched.
    if (!awb.config.chromaticity || b.skin_point_count < 3) {
        face_ok = 1;
        return result_ok;
    }
    const uint64_t now = in.timestamp_us;
    const uint32_t delay = b.face_exit_delay_us;
    const uint64_t exit_delay = awb_face_exit_delay(in, delay);
    // A time of 0 means no hold. The order test guards the unsigned subtraction, which would wrap
    // for a hold time later than now.
    const bool held = awb.face_hold_time_us != 0 && now >= awb.face_hold_time_us &&
                      now - awb.face_hold_time_us <= exit_delay;
    const face_state *fs = in.faces;
    uint8_t present = 0, hold = held;
    int32_t count = 0;
    if (fs && fs->num_faces > 0) {
        count = fs->num_faces;
        // Faces the analysis could not confirm as absent count as present.
        if (!in.faces_analysed || in.analysed_faces > 0) {
            present = 1;
            hold = 0;
        }
    }
    const uint8_t s0 = fs ? static_cast<uint8_t>(fs->status & 0xff) : 0;
    const uint8_t s1 = fs ? static_cast<uint8_t>(fs->status >> 8) : 0;
    if (count > 0 && s0 == 0 && s1 == 1 && b.lock_value != 0)
        face_ok = 1;
    else if (present == awb.face_present && count == awb.face_memory_count &&
             hold == awb.face_memory_hold)
        face_ok = 1;
    else
        face_ok = hold;
    awb.face_status = hold;

    // Refreshes the grey-world estimate read just below. Its result code is returned at the end,
    // but the face memory is updated either way.
    const result_code r = awb_grey_world_quick(in, awb);
    // unlock_value counts in 1/10000. At 300, u is 0.03 and wide is 0.1: a shift of 0.05 breaks
    // the lock but keeps the hold, and 0.2 ends both.
    const float u = static_cast<float>(b.unlock_value) / 10000.0f;
    const float wide = std::fmax(u, min_unlock);
    const polygon_vertex &q = awb.estimates[awb_grey_world].point;
    const float dr = std::fabs(q.x - awb.last_grey_world[0]);
    const float db = std::fabs(q.y - awb.last_grey_world[1]);
    if (dr > u || db > u) {
        awb.lock = 0;
        awb.previous_stable_face = awb.current_stable_face = 0;
        awb.face_unlock_latch = 0;
        if (awb.face_status) {
            if (dr <= wide && db <= wide) {
                awb.face_event = 0;
                awb.face_counter = 0;
            } else {
                awb.face_status = 0;
                // Clearing the time keeps the next frame from reviving the hold.
                awb.face_hold_time_us = 0;
            }
        }
    } else if (awb.face_status) {
        awb.face_event = 0;
        awb.face_counter = 0;
    }
    // Written last, since the comparison above needs the former frame's values.
    awb.face_present = present;
    awb.face_memory_hold = awb.face_status;
    awb.face_memory_count = count;
    return r;
}

}  // namespace zo

extern "C" result_code awb_face_status(atbx_frame *frame, awb_state *awb, uint8_t *face_ok) {
    if (!awb || !face_ok) return result_bad_argument;
    return zo::awb_face_state(awb_read_frame_inputs(zo::frame_view(frame)), *awb, *face_ok);
}
