// The preference shift: while faces are seen, the final white point moves
// so that white renders with the tint the tuning prefers at this CCT, by a
// strength that depends on the light level. The accurate white point stays.
#include <algorithm>
#include <cmath>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/numeric.h"

namespace zo {

namespace {

constexpr uint64_t max_face_weight_age_us = 1000000;
constexpr float min_sensor_value = 0.05f;

// One row of the table at a CCT, with its targets as 16.16 values.
struct preference {
    int64_t lux_low, lux_high;
    int64_t target_r_16, target_b_16;
    int64_t strength_low, strength_high;
    bool exact;  // the row as stored (no fixed-point rounding of the targets)
    float target_r, target_b;
};

int64_t q16_of(uint16_t q10) {
    return static_cast<int64_t>(q10) << 6;
}

preference stored(const awb_preference_row &row) {
    return {row.lux_low,
            row.lux_high,
            q16_of(row.target_r_q10),
            q16_of(row.target_b_q10),
            row.strength_low,
            row.strength_high,
            true,
            static_cast<float>(row.target_r_q10) / 1024.0f,
            static_cast<float>(row.target_b_q10) / 1024.0f};
}

// The row values at a CCT: the end rows beyond the table, the segment's two
// rows blended in 8-bit steps of the CCT within. The rows are ascending in
// CCT (the tuning sorts them), and the search visits each at most once.
preference at_cct(const awb_preference_row *rows, uint32_t count, uint32_t c, bool &all_kept) {
    const awb_preference_row &first = rows[0], &last = rows[count - 1];
    const auto kept = [](const awb_preference_row &r) {
        return r.strength_low == 100 && r.strength_high == 100;
    };
    if (c <= first.cct || c >= last.cct) {
        const awb_preference_row &r = c <= first.cct ? first : last;
        all_kept = kept(r);
        return stored(r);
    }
    uint32_t i = 0;
    while (i + 2 < count && !(rows[i].cct < c && c <= rows[i + 1].cct)) ++i;
    const awb_preference_row &a = rows[i], &b = rows[i + 1];
    all_kept = kept(a) && kept(b);
    if (c == b.cct) {
        preference p = stored(b);
        p.exact = false;
        return p;
    }
    const int64_t d = (static_cast<int64_t>(c) - a.cct) * 256 / (int64_t{b.cct} - a.cct);
    const auto blend = [d](int64_t va, int64_t vb) { return (va * 256 + d * (vb - va)) >> 8; };
    return {blend(a.lux_low, b.lux_low),
            blend(a.lux_high, b.lux_high),
            blend(q16_of(a.target_r_q10), q16_of(b.target_r_q10)),
            blend(q16_of(a.target_b_q10), q16_of(b.target_b_q10)),
            blend(a.strength_low, b.strength_low),
            blend(a.strength_high, b.strength_high),
            false,
            0.0f,
            0.0f};
}

// Percent of the unshifted white point kept at light level l.
int64_t strength_at(const preference &p, float l) {
    if (l >= static_cast<float>(p.lux_high)) return p.strength_high;
    if (l <= static_cast<float>(p.lux_low)) return p.strength_low;
    const int64_t lux = static_cast<int64_t>(l);
    const int64_t f = (lux - p.lux_low) * 256 / (p.lux_high - p.lux_low);
    return (p.strength_low * 256 + (p.strength_high - p.strength_low) * f) >> 8;
}

// The face weight of this frame: the faces' confidences, or the weight kept
// from the last converged frame with faces while a face hold lasts in auto
// mode.
float face_weight(const awb_frame_inputs &in, awb_state &awb, const awb_results &results) {
    if (in.analysed_faces > 0) {
        if (results.distance_from_convergence == 0.0f)
            awb.stored_face_weight = in.face_confidence_sum;
        return in.face_confidence_sum;
    }
    const bool held = in.ae_face_hold || awb.face_status;
    return held && awb.current_mode == 0 ? awb.stored_face_weight : 0.0f;
}

}  // namespace

void awb_shift_preference(const awb_frame_inputs &in, awb_state &awb, awb_results &results) {
    const float wp[2] = {results.accurate_r_per_g, results.accurate_b_per_g};
    float m[9];
    awb_colour_matrix(in, awb, m, wp[0], wp[1]);
    if (m[0] == 0.0f || results.cct == 0) return;
    // A light level the toolbox could not estimate counts as dark.
    const float lux = std::isfinite(in.lux) ? in.lux : 0.0f;
    float inverse[9];
    invert_3x3_matrix(m, inverse);
    float shifted[2] = {wp[0], wp[1]};
    const awb_tuning_block &block = awb.config.block;
    if (block.preference_rows && block.preference_row_count > 0 && in.present &&
        awb.preference_filter) {
        const float f = face_weight(in, awb, results);
        filter_put_data_f(awb.preference_filter, &f, in.timestamp_us, max_face_weight_age_us,
                          block.white_point_filter_length);
        float weight = 0.0f;
        filter_get_data_f(awb.preference_filter, &weight);
        bool all_kept = false;
        const preference p =
            weight > 0.01f
                ? at_cct(block.preference_rows, block.preference_row_count, results.cct, all_kept)
                : preference{};
        if (weight > 0.01f && !all_kept) {
            const int64_t s = strength_at(p, lux);
            float k = s > 99 ? 1.0f : s < 1 ? 0.0f : static_cast<float>(s) / 100.0f;
            if (weight < 0.5f) k = 1.0f + (k - 1.0f) * 2.0f * weight;
            const float target[3] = {
                p.exact ? p.target_r : static_cast<float>(p.target_r_16) / 65536.0f, 1.0f,
                p.exact ? p.target_b : static_cast<float>(p.target_b_16) / 65536.0f};
            float sensor[3];
            for (int row = 0; row < 3; ++row) {
                const float v = inverse[3 * row] * target[0] + inverse[3 * row + 1] * target[1] +
                                inverse[3 * row + 2] * target[2];
                sensor[row] = v <= min_sensor_value ? min_sensor_value : v;
            }
            const float t[2] = {sensor[0] / sensor[1], sensor[2] / sensor[1]};
            for (int i = 0; i < 2; ++i) shifted[i] = wp[i] * k + wp[i] / t[i] * (1.0f - k);
        }
    }
    results.final_r_per_g = shifted[0];
    results.final_b_per_g = shifted[1];
    add_record(awb.mkn, debug_records.awb_white_point_colour_matrix, m, 9);
}

}  // namespace zo

extern "C" void awb_preference_shift(atbx_frame *frame, awb_state *awb, awb_results *results) {
    if (!awb || !results) return;
    zo::awb_shift_preference(awb_read_frame_inputs(zo::frame_view(frame)), *awb, *results);
}
