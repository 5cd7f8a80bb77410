// Face metering of one exposure: each face's level at the incoming target
// is compared with its limits (moved by the face's confidence when it is
// flagged), a candidate target brings it inside them, and the candidates are
// blended by face area (and segment coverage). The stored face target is
// tested for stability against the measured face level, smoothed over time,
// held while the face detector briefly loses the face and released through
// the same smoothing when faces vanish.
#include "ae/ae_face_metering.h"

#include <algorithm>
#include <cmath>

#include "ae/ae_metering_internal.h"
#include "ae/ae_ramp.h"
#include "ae/ae_state.h"
#include "analysis/frame_view.h"

namespace zo {

namespace {

constexpr uint32_t min_smoothing_samples = 8;
constexpr float release_band = 0.02f;

// Percentile 85 of a face's pooled channels over the top bin, at least one bin.
float face_percentile(const frame_view &frame, const face_entry &face, float top) {
    const int32_t p = frame.percentile(1, face.channel_percentiles, 0.85f);
    // The floor of one bin keeps the result above zero, because the candidate targets divide by
    // it.
    return float(std::max(1, p)) / top;
}

uint32_t seconds_to_us(float seconds) {
    return saturating_trunc<uint32_t>(seconds * 1000000.0f);
}

float smooth(temporal_filter *filter, float value, uint64_t timestamp, uint32_t max_age_us) {
    if (!filter) return value;
    filter_put_data_f(filter, &value, timestamp, max_age_us, min_smoothing_samples);
    // The new sample is stored before the filter is read, so it takes part in the result. Without
    // a filter the value passes through unsmoothed.
    float out = value;
    filter_get_data_f(filter, &out);
    return out;
}

void delete_face_records(makernote *mkn) {
    for (const makernote_record &r :
         {debug_records.ae_face_weight, debug_records.ae_face_level,
          debug_records.ae_face_confidence, debug_records.ae_face_candidate,
          debug_records.ae_face_lower_limit, debug_records.ae_face_upper_limit})
        delete_record(mkn, r);
}

// A bound of 0 or less switches its side off when ae_face_target compares the face level.
struct face_limits {
    float low;
    float high;
};

// The face's limits; a flagged face moves them by its confidence.
face_limits limits_of(const face_entry &face, float L1, float L2, float face_upper,
                      float flagged_upper) {
    face_limits l{L1, face_upper};
    if (!face.flagged) return l;
    const float q = face.confidence;
    // At 0.7 the ramp starts from the unflagged limit, so the bound does not jump. Confidences
    // from 0.3 to 0.7 leave both limits as they are, and no confidence moves both.
    if (q > 0.7f) l.high = ae_ramp(q, 0.7f, face_upper, 0.75f, flagged_upper);
    if (q < 0.3f) l.low = ae_ramp(q, 0.25f, L2, 0.3f, L1);
    return l;
}

}  // namespace

float ae_face_stability_band(float lux) {
    if (lux <= 100.0f) return ae_ramp(lux, 20.0f, 0.02f, 100.0f, 0.08f);
    return ae_ramp(lux, 100.0f, 0.08f, 1000.0f, 0.15f);
}

// Share of the convergence time used for smoothing: full inside the range, down to 0.1 at a
// distance of 0.2 outside it, so a badly exposed face is corrected faster. An empty or reversed
// range gives the full share.
float ae_face_smoothing_share(float v, float lo, float hi) {
    if (!(hi > lo)) return 1.0f;
    if (v >= lo && v <= hi) return 1.0f;
    if (v < lo) return ae_ramp(v, lo - 0.2f, 0.1f, lo, 1.0f);
    return ae_ramp(v, hi, 1.0f, hi + 0.2f, 0.1f);
}

}  // namespace zo

using namespace zo;

extern "C" float modify_target_average_for_faces(
    ae_state *ae, atbx_frame *frame, uint8_t convergence_time_given, kvo_histogram *weighted,
    face_analysis *faces, uint32_t top, float target, float current, float face_lower_target,
    float flagged_upper_target, float flagged_lower_target, float face_upper_target,
    uint32_t exposure_index, uint8_t segment_mode, uint32_t segment_column, uint32_t segment_row,
    uint8_t descriptor_mode) {
    const zo::frame_view view(frame);
    return zo::ae_face_target(ae, view, convergence_time_given, weighted, faces, top, target,
                              current, face_lower_target, flagged_upper_target,
                              flagged_lower_target, face_upper_target, exposure_index, segment_mode,
                              segment_column, segment_row, descriptor_mode);
}

// Evaluates the faces into a stored target per exposure, then smooths, clamps and stores it again,
// so each result is the starting point of the next frame. A stored value of -1 or less counts as
// no target. Unusable input returns the incoming target before any state is touched.
float zo::ae_face_target(ae_state *ae, const frame_view &frame, uint8_t convergence_time_given,
                         const kvo_histogram *weighted, const face_analysis *faces, uint32_t top,
                         float target, float current, float face_lower_target,
                         float flagged_upper_target, float flagged_lower_target,
                         float face_upper_target, uint32_t exposure_index, uint8_t segment_mode,
                         uint32_t segment_column, uint32_t segment_row, uint8_t descriptor_mode) {
    if (!ae || !frame || !ae_tuning_has_main(ae->tuning) || exposure_index >= ae_exposures ||
        top == 0)
        return target;
    ae_state &s = *ae;
    const ae_frame_exchange from_ae = frame.from_ae();
    const ae_metering_config &config = s.metering.config;
    const uint32_t i = exposure_index;
    const float N = float(top);
    const float t = target;
    const float c = current;
    const float L1 = face_lower_target;
    const float L2 = flagged_lower_target;
    ae_convergence_state &conv = s.convergence;
    ae_debug_history &h = s.metering.history;
    const uint32_t slot = h.index % ae_history_slots;

    const bool present = faces && faces->entries && faces->face_count > 0;
    s.face_hold_flag = frame.stable_face() || (present && descriptor_mode);
    const uint8_t u = frame.face_recognition_status(s.face_hold_flag);
    const bool held = convergence_time_given && s.face_hold;

    // Cleared first so that a frame without faces does not show values left from an earlier turn
    // of the ring.
    h.face_percentile_85[slot] = 0.0f;
    h.face_area_ratio[slot] = 0.0f;
    const uint16_t status = frame.faces() ? frame.faces()->status : 0;
    // The status holds two bit sets: 0x0103 gives S1 = 3 and S2 = 1, which share bit 0 and so call
    // for an evaluation below.
    const uint8_t S1 = uint8_t(status & 0xff);
    const uint8_t S2 = uint8_t(status >> 8);

    if (!present) {
        // Tested before the release, so a held frame feeds nothing into the filter and returns the
        // stored target unchanged.
        if (held) return s.face_target[i];
        if (s.face_target[i] > -1.0f && !s.face_release_done) {
            // The faceless target is fed through the same filter, which carries the result from
            // the face target toward t over several frames. Within 0.02 the release is marked
            // done, and the next faceless frame goes on to the reset below.
            const float y = smooth(conv.face_target_filter[i], t, frame.timestamp_us(),
                                   seconds_to_us(s.config.convergence_time));
            if (std::fabs(t - y) < release_band) s.face_release_done = 1;
            s.two_exposure_face_ratio = 1.0f;
            return y;
        }
        s.two_exposure_face_ratio = 1.0f;
        // Old samples would otherwise pull on the target of the next face to appear.
        ae_reset_face_filters(conv);
        delete_face_records(s.mkn);
        return t;
    }

    const uint32_t count = std::min<uint32_t>(faces->face_count, frame_view_max_faces);
    h.face_percentile_85[slot] = face_percentile(frame, faces->entries[0], N);
    h.face_area_ratio[slot] = faces->entries[0].area_ratio;

    float v = 0.0f;
    // While S2 is clear, a recognition status or a first face triggers the evaluation; otherwise
    // the two sets must share a bit. A face hold or a lux scene change forces it. Frames that skip
    // it reuse the stored target.
    const bool evaluate = (S2 == 0 && (u != 0 || s.face_timestamp[i] == 0)) || (S1 & S2) != 0 ||
                          s.frame_face_hold || from_ae.lux_scene_changed;
    if (evaluate) {
        const float full_area = config.face_coverage;
        float W = 0.0f, WP = 0.0f, acc = 0.0f;
        uint32_t counted = 0;
        for (uint32_t j = 0; j < count; ++j) {
            const face_entry &face = faces->entries[j];
            // A tuned full-weight area of 0 gives every face full weight.
            const float w = full_area > 0.0f ? std::min(1.0f, face.area_ratio / full_area) : 1.0f;
            const float P = face_percentile(frame, face, N);
            W += w;
            WP += w * P;
            // P was measured at the current average, so this scales it to the incoming target: t =
            // 0.2, c = 0.1 and P = 0.3 put the face at 0.6.
            const float level = t * P / c;
            const face_limits l = limits_of(face, L1, L2, face_upper_target, flagged_upper_target);

            float H = w, I = 1.0f;
            if (segment_mode) {
                const float x = frame.face_coverage_in_segment(
                    uint8_t(std::min<uint32_t>(segment_column, 255)),
                    uint8_t(std::min<uint32_t>(segment_row, 255)), &face);
                I = ae_ramp_weight(x, 0.5f, 0.6f);
                H = I * w;
                // Coverage of half or less, or NaN, takes the face's candidate out of the blend.
                if (!(x > 0.5f)) I = H = 0.0f;
            }
            if (I > 0.0f) ++counted;

            float candidate = t;
            // Solves the level formula for the target that puts the face on its lower limit: low
            // 0.4, c 0.1 and P 0.2 give 0.2. Outside the first of two exposures, the weighted
            // histogram, if given, supplies the average for the gain low / P instead.
            if (l.low > 0.0f && l.low > level) {
                candidate =
                    from_ae.two_exposure_mode && from_ae.two_exposure_index == 0
                        ? l.low * c / P
                        : (weighted ? clipped_average_after_gain(*weighted, top, c, l.low / P)
                                    : l.low * c / P);
            } else if (l.high > 0.0f && level > l.high) {
                candidate = l.high * c / P;
            }
            // The face's weight decides how far its candidate pulls: weight 0.5, full coverage and
            // candidate 0.3 against t = 0.2 add 0.25.
            acc += w * candidate * I + (1.0f - H) * t;

            // Only the first face is written to the debug records.
            if (j == 0 && s.mkn) {
                const float values[6] = {w, level, face.confidence, candidate, l.low, l.high};
                const makernote_record records[6] = {
                    debug_records.ae_face_weight,      debug_records.ae_face_level,
                    debug_records.ae_face_confidence,  debug_records.ae_face_candidate,
                    debug_records.ae_face_lower_limit, debug_records.ae_face_upper_limit};
                for (uint32_t k = 0; k < 6; ++k) add_record(s.mkn, records[k], &values[k], 1);
            }
        }

        // Kept so that the stability test below can undo this frame's update.
        const float before = s.face_target[i];
        if (counted > 0) {
            // No weighted face level: no ratio to lift the second exposure by.
            if (from_ae.two_exposure_mode && i == 1)
                s.two_exposure_face_ratio = WP > 0.0f ? std::max(1.0f, L1 * W / WP) : 1.0f;
            float ft = acc / float(counted);
            // A timestamp of 0 marks the first face target of this exposure, which may at most
            // double the incoming one: 0.35 at t = 0.1 becomes 0.2. The test must come before the
            // timestamp is set.
            if (s.face_timestamp[i] == 0) ft = std::min(ft, 2.0f * t);
            s.face_target[i] = ft;
            s.face_timestamp[i] = frame.timestamp_us();
        }
        // The small addend avoids a division by zero when all weights are 0.
        v = WP / (W + 1e-4f);

        if (S1 && S2) {
            temporal_filter *median = conv.face_median_filter[i];
            const uint32_t n = median ? filter_get_count(median) : 0;
            float y = v;
            if (n == 1) filter_get_last_unfiltered_data_f(median, &y);
            if (n == 3) filter_get_data_f(median, &y);
            const float band = ae_face_stability_band(frame.filtered_lux());
            // One earlier sample is compared directly and three through the filter output; with
            // two the old target is always restored. At 100 lux the band is 0.08, so a level of
            // 0.42 after 0.30 is rejected.
            if (n == 2 || std::fabs(y - v) > band) s.face_target[i] = before;
            // Added after the comparison, so the level is not tested against itself.
            if (median) filter_put_data_f(median, &v, frame.timestamp_us(), 0, 1);
        }
    }

    float result = t;
    if (s.face_target[i] > -1.0f) {
        result = s.face_target[i];
        // In descriptor mode the target takes effect at once, without smoothing.
        if (!descriptor_mode) {
            const float T = s.config.convergence_time;
            const float k =
                ae_face_smoothing_share(v, config.face_lower_target, config.face_upper_target);
            // T = 1 s with a share of 0.3 smooths over 0.3 s, and T = 3 s with a full share is
            // held to 0.5 s. A T below 0.1 is used as it is.
            const float age = T < 0.1f ? T : std::clamp(k * T, 0.1f, 0.5f);
            result = smooth(conv.face_target_filter[i], result, frame.timestamp_us(),
                            seconds_to_us(age));
        }
    }
    result = std::clamp(result, 1.0f / N, 1.0f);
    s.face_target[i] = result;
    // Re-arms the release, so the next loss of all faces is smoothed again.
    s.face_release_done = 0;
    s.face_timestamp[i] = frame.timestamp_us();
    if (s.mkn) {
        s.face_target_ring[slot] = ae_ring_level(N, result);
        add_record(s.mkn, debug_records.ae_face_target, s.face_target_ring, ae_history_slots);
    }
    return result;
}
