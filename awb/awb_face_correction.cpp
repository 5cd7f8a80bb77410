// The face correction: the white point moved so that the faces' skin lands
// where skin should lie for it, smoothed over frames, and held while a face
// hold lasts after the faces are gone.
#include <algorithm>
#include <cmath>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/numeric.h"
#include "toolkit/polygon_measure.h"

namespace zo {

namespace {

namespace lv = awb_locus;

constexpr uint64_t max_result_age_us = 1000000;
// Samples the face filter must hold before the held point may stand in for a measured one.
constexpr uint32_t full_face_filter = 8;

void record_pair(makernote *mkn, const makernote_record &id, float x, float y) {
    const float v[2] = {x, y};
    add_record(mkn, id, v, 2);
}

// A coordinate within 0.0001 of 1.0 is read as "no point held", so both must differ from 1.
bool held_point_valid(const awb_state &awb) {
    return std::fabs(awb.held_face_point[0] - 1.0f) > 0.0001f &&
           std::fabs(awb.held_face_point[1] - 1.0f) > 0.0001f;
}

uint32_t face_filter_count(const awb_state &awb) {
    return awb.face_filter ? filter_get_count(awb.face_filter) : 0;
}

// Stays 0 if the conversion writes no CCT; the callers here treat 0 as "none".
uint32_t cct_of(const chromaticity_characterization &cc, const float p[2]) {
    float index = 0.0f, weight = 0.0f;
    uint32_t cct = 0;
    awb_sensor_rgb_to_cct_segment(lv::points(cc), p, lv::count(cc), &index, &cct, &weight);
    return cct;
}

// Share of the correction a face's distance from the skin polygon and its
// confidence allow in the distance-scaled mode.
float distance_share(const awb_tuning_block &b, float delta, float confidence) {
    // Crossed limits are replaced by 0.2 and 0.4. Equal limits need no care, as the two
    // comparisons then cover every delta and the division is not reached.
    float lo = b.polygon_distance_low, hi = b.skin_radius;
    if (lo > hi) {
        lo = 0.2f;
        hi = 0.4f;
    }
    const float s = delta <= lo ? 1.0f : delta >= hi ? 0.0f : 1.0f - (delta - lo) / (hi - lo);
    const float floor = b.face_confidence_floor, full = b.full_confidence_level;
    // A full level not above the floor turns the slope into a step at the floor. Example: delta
    // 0.3 between 0.2 and 0.4 gives 0.5, confidence 0.5 between 0.2 and 0.8 gives 0.5, and the
    // share is 0.25.
    const float c = confidence <= floor                     ? 0.0f
                    : confidence >= full || !(full > floor) ? 1.0f
                                                            : (confidence - floor) / (full - floor);
    return s * c;
}

}  // namespace

// Takes the white point in wp and overwrites it only when a held or corrected point applies. The
// face memory it leaves behind is what awb_face_state compares the next frame with.
void awb_face_correct(const awb_frame_inputs &in, awb_state &awb, const ::awb_cct_range &range,
                      float wp[2]) {
    const awb_tuning_block &b = awb.config.block;
    const face_state *fs = in.faces;
    // The status packs two values: 0x0100 gives 0 in the low byte and 1 in the high byte.
    const uint8_t s0 = fs ? static_cast<uint8_t>(fs->status & 0xff) : 0;
    const uint8_t s1 = fs ? static_cast<uint8_t>(fs->status >> 8) : 0;
    const bool usable = (fs && fs->num_faces >= 1 && s0 != 1 && s1 != 0) || in.ae_face_hold;
    // With a lock value set, usable faces or a lasting hold skip the measurement. The held point
    // is used in mode 0; otherwise the white point goes out unchanged.
    if (b.lock_value != 0 && (usable || awb.face_status)) {
        if (held_point_valid(awb) && awb.current_mode == 0) {
            wp[0] = awb.held_face_point[0];
            wp[1] = awb.held_face_point[1];
        }
        return;
    }
    const chromaticity_characterization *cc = awb.config.chromaticity;
    // Fewer than three skin points span no polygon. The pair -1000, -1000 in the debug record
    // marks a frame without a skin point.
    if (!cc || b.skin_point_count < 3 || !b.skin_points) {
        record_pair(awb.mkn, debug_records.awb_face_skin_point, -1000.0f, -1000.0f);
        return;
    }
    if (!fs || fs->num_faces < 1) {
        const bool held = awb.face_status || in.ae_face_hold;
        // With no faces left, the held point goes on only while a hold lasts, in mode 0, and after
        // the face filter has filled; an early, unsettled point is not carried over.
        if (held_point_valid(awb) && held && face_filter_count(awb) >= full_face_filter &&
            awb.current_mode == 0) {
            wp[0] = awb.held_face_point[0];
            wp[1] = awb.held_face_point[1];
            awb.face_present = 0;
            awb.face_memory_hold = 1;
            awb.face_memory_count = 0;
        } else {
            awb.face_present = awb.face_memory_hold = 0;
            awb.face_memory_count = 0;
            // The smoothed history is dropped with the faces, except while both the exposure's
            // hold and the face status last.
            if (!(in.ae_face_hold && awb.face_status))
                filter_reset_f(awb.face_result_filter, nullptr);
        }
        record_pair(awb.mkn, debug_records.awb_face_skin_point, -1000.0f, -1000.0f);
        return;
    }
    // Kept apart from wp, because both the matrix and the correction refer to the starting white
    // point.
    const float wp0[2] = {wp[0], wp[1]};
    float m[9];
    awb_colour_matrix(in, awb, m, wp0[0], wp0[1]);
    if (m[0] == 0.0f || cct_of(*cc, wp0) == 0) {
        record_pair(awb.mkn, debug_records.awb_face_skin_point, -1000.0f, -1000.0f);
        return;
    }
    float inverse[9];
    invert_3x3_matrix(m, inverse);
    // The mapping depends on the white point, so it is done anew before the skin polygon and
    // centre are used below.
    awb_map_skin_points(awb, inverse, wp0[0], wp0[1]);

    float face[3] = {0.0f, 0.0f, 0.0f};
    float confidence = 0.0f;
    // awb_face_skin_point sets this flag when it stores its result. Reusing that result avoids
    // putting a second sample of the same frame into the face filter.
    if (awb.use_stored_face) {
        std::copy_n(awb.stored_face_result, 3, face);
        confidence = awb.stored_face_result[3];
    } else {
        awb_face_skin_point(in, awb, face, confidence);
    }
    float result[2] = {wp0[0], wp0[1]};
    const polygon *skin = awb.buffers.skin_polygon;
    if (skin && face[0] > 0.0f && face[1] > 0.0f && face[2] > 0.0f) {
        const polygon_vertex f{face[0], face[1], 0.0f};
        polygon_vertex p{};
        // A share of 1 moves the skin all the way to the reference; only skin mode 1 lowers it.
        float z = 1.0f;
        bool inside = false;
        if (b.skin_mode == 1) {
            float delta = 0.0f;
            int32_t in_polygon = 0;
            shift_point_to_convex_polygon(skin, &f, &p, &delta, &in_polygon);
            inside = in_polygon != 0;
            z = distance_share(b, delta, confidence);
        } else {
            awb_skin_centre(awb, p);
        }
        // Skin already inside the polygon needs no correction, so the result stays at wp0.
        if (!inside) {
            const float fr = (1.0f - z) * f.x + z * p.x, fb = (1.0f - z) * f.y + z * p.y;
            if (fr > 0.0f && fb > 0.0f) {
                // Scaling by f over the target makes the face relative to the new white equal the
                // target relative to the old. With wp0 0.5, f 0.9, p 0.7 and z 0.5 the target is
                // 0.8 and the result 0.5625; both ratios are 1.6.
                result[0] = wp0[0] * f.x / fr;
                result[1] = wp0[1] * f.y / fb;
            }
        }
        if (temporal_filter *rf = awb.face_result_filter) {
            const float sample[3] = {result[0], result[1], 0.0f};
            if (!awb.face_jump) {
                filter_put_data_f(rf, sample, in.timestamp_us, max_result_age_us,
                                  b.white_point_filter_length);
                float smoothed[3] = {result[0], result[1], 0.0f};
                filter_get_data_f(rf, smoothed);
                result[0] = smoothed[0];
                result[1] = smoothed[1];
            } else {
                // After a jump the old samples belong to another light, so the filter restarts and
                // this frame's result goes out unsmoothed.
                filter_reset_f(rf, nullptr);
                filter_put_data_f(rf, sample, in.timestamp_us, max_result_age_us,
                                  b.white_point_filter_length);
            }
        }
        record_pair(awb.mkn, debug_records.awb_face_skin_point, f.x, f.y);
        record_pair(awb.mkn, debug_records.awb_face_reference_point, p.x, p.y);
        record_pair(awb.mkn, debug_records.awb_white_point_before_face, wp0[0], wp0[1]);
        record_pair(awb.mkn, debug_records.awb_face_corrected_white_point, result[0], result[1]);
    }
    // A range of 0, 0 means no limit. The limit comes after smoothing, so the smoothed point obeys
    // it while the filter keeps the unlimited samples.
    if (range.min_cct != 0 || range.max_cct != 0) {
        const uint32_t c = cct_of(*cc, result);
        if (c != 0 && (c < range.min_cct || c > range.max_cct)) {
            const polygon_vertex held = awb_hold_to_range(*cc, range, {result[0], result[1], 0.0f});
            result[0] = held.x;
            result[1] = held.y;
        }
    }
    // Confidence is exactly 0 when no face was measured in this frame. The held point then wins
    // over a result built on filtered data alone, provided the face filter is full.
    if (confidence == 0.0f && held_point_valid(awb) && face_filter_count(awb) >= full_face_filter &&
        awb.current_mode == 0) {
        result[0] = awb.held_face_point[0];
        result[1] = awb.held_face_point[1];
    } else {
        awb.held_face_point[0] = result[0];
        awb.held_face_point[1] = result[1];
    }
    wp[0] = result[0];
    wp[1] = result[1];
    // fs cannot be null here, as the branch for missing faces has returned.
    awb.face_present = 1;
    awb.face_memory_hold = 0;
    awb.face_memory_count = fs->num_faces;
}

}  // namespace zo

extern "C" void awb_face_corrected_white_point(atbx_frame *frame, awb_state *awb,
                                               const uint32_t range[2], float white_point[2]) {
    if (!awb || !white_point) return;
    const ::awb_cct_range r = range ? ::awb_cct_range{range[0], range[1]} : ::awb_cct_range{0, 0};
    zo::awb_face_correct(awb_read_frame_inputs(zo::frame_view(frame)), *awb, r, white_point);
}
