/*
 * Turns the detector's per-frame flicker class into the mode the exposure control applies.
 * decide_flicker_mode runs the estimate when the exposures can show bands, lets
 * correct_flicker_result override it, then passes it to accept_flicker_result, which demands
 * repetition before it changes the caller's accepted class. Accepted results are also voted into
 * the persistent record, whose mode is the previous class of the next estimate. The run counters
 * and the latch live in instance 0 of the detection state, so the order estimate, correct, accept
 * has to be kept.
 */
#include "ae/ae_flicker_decision.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>

namespace zo {

namespace {

// Below this total exposure (and above 99999 us of exposure time) the bands
// are too faint or too averaged to measure.
constexpr float least_detectable_total = 7916.35f;
constexpr uint32_t longest_detectable_time = 99999;
// Frames of a steady pattern matching no mains frequency before its class is
// turned, and the amplitude such a pattern must keep.
constexpr uint64_t steady_frames = 70;
constexpr int32_t steady_amplitude = 10;
// Results 3 in a row after which the alternating mode stops accepting changes.
constexpr int32_t latch_after = 100;

int32_t incremented(int32_t v) {
    return v == std::numeric_limits<int32_t>::max() ? v : v + 1;
}

// The mean of the squares minus the square of the mean.
float variance(std::span<const float> values) {
    float sum = 0.0f, squares = 0.0f;
    for (float v : values) {
        sum += v;
        squares += v * v;
    }
    // The values 4 and 6 give 26 - 25 = 1, which already fails the "below 1" test for a steady
    // pattern. An empty span would divide by zero; the callers pass fixed-size rings.
    const float mean = sum / float(values.size());
    return squares / float(values.size()) - mean * mean;
}

}  // namespace

void start_flicker_decision(flicker_detection_state *state) {
    if (!state) return;
    flicker_detection_instance &d = state->instances[0];
    d.same_run = 0;
    d.none_run = 0;
    d.none_latched = 0;
    d.last_result = flicker_none;
}

uint32_t accept_flicker_result(flicker_detection_state *state, uint32_t result,
                               int32_t exposure_index, const flicker_decision_input &in,
                               uint32_t *accepted_class, ae_persistent_record *record) {
    if (!state || !accepted_class) return flicker_none;
    flicker_detection_instance &d = state->instances[0];
    // From frame 100 on, the alternating mode needs four equal results in a row; otherwise one is
    // enough.
    const int32_t needed_run = in.frame_id > 99 && in.alternating ? 4 : 1;
    const auto latch = [&] {
        if (in.alternating && *accepted_class != flicker_none && d.none_run > latch_after)
            d.none_latched = 1;
    };
    if (!is_mains_mode(result)) {
        d.none_run = incremented(d.none_run);
        d.same_run = 0;
        d.last_result = flicker_none;
        latch();
        return flicker_none;
    }
    // A result of 3 has set same_run to 0, so the first mains result after it starts a run of 1. A
    // direct change from one mains class to the other also restarts at 1, in the branch below.
    if (d.last_result == flicker_none || d.last_result == result) {
        d.last_result = result;
        d.none_run = 0;
        d.same_run = incremented(d.same_run);
    } else {
        d.same_run = 1;
        d.last_result = result;
        latch();
    }
    // A withheld result still counts in same_run, so a long run is accepted as soon as the face
    // becomes stable. The latch holds until start_flicker_decision clears it. *accepted_class
    // keeps its old value here.
    if (d.same_run < needed_run || d.none_latched || (in.faces_present && !in.stable_face))
        return flicker_none;
    *accepted_class = result;
    if (record) {
        // The counter must advance before the vote, which takes the slot just behind it as the
        // newest.
        record->classes[record->vote_counter % ae_flicker_history_length] = uint8_t(result);
        ++record->vote_counter;
        record->flicker_mode = update_flicker_reduction_mode(record);
    }
    // The next change needs fresh measurements of the exposure that showed it.
    if (exposure_index >= 0) flicker_detection_reset(state, uint32_t(exposure_index));
    return result;
}

uint32_t decide_flicker_mode(flicker_detection_state *state, const flicker_frame_statistics &frame,
                             const flicker_decision_input &in, uint32_t *accepted_class,
                             ae_persistent_record *record) {
    if (!state || !accepted_class || in.exposure_count == 0) return flicker_none;
    // With a class accepted and detection not kept on, the detector is not run at all and its
    // rings do not advance.
    if (*accepted_class != flicker_none && !in.keep_detecting) return *accepted_class;
    const float largest = float(in.largest_total_exposure);
    const bool weak =
        in.shortest_exposure_time > longest_detectable_time || largest <= least_detectable_total;
    if (weak && !in.tone_handover && !in.alternating) return flicker_none;

    // A tone handover lets a weak frame through to the estimate, but without the detrended second
    // pass and without the steady-pattern correction.
    const bool handover_weak = in.tone_handover && largest < least_detectable_total;
    int32_t index = -1;
    uint32_t result = estimate_flicker(state, frame, in.frame_time_us,
                                       record ? record->flicker_mode : 0, in.exposure_count, &index,
                                       in.exposure_count > 1, in.alternating || handover_weak);
    if (!in.alternating && !handover_weak)
        correct_flicker_result(state, accepted_class, &result, &index);
    const uint32_t accepted =
        accept_flicker_result(state, result, index, in, accepted_class, record);
    // While a new result is still being debounced, the earlier accepted class stays in force; the
    // tuning's default applies when there is none.
    const uint32_t mode = is_mains_mode(accepted) ? accepted : *accepted_class;
    if (is_mains_mode(mode)) return mode;
    if (is_mains_mode(in.default_flicker_mode)) return in.default_flicker_mode;
    return flicker_none;
}

}  // namespace zo

extern "C" void correct_flicker_result(flicker_detection_state *state, uint32_t *accepted_class,
                                       uint32_t *raw_result, int32_t *exposure_index) {
    if (!state || !accepted_class || !raw_result) return;
    flicker_detection_instance &d = state->instances[0];
    d.amplitude_ring[uint32_t(d.frame_counter) % zo::flicker_amplitude_frames] =
        float(d.last_amplitude);
    const uint32_t c = *accepted_class;
    int32_t newest = 0;
    if (d.median_filter) filter_get_last_unfiltered_data(d.median_filter, &newest);
    if (c == flicker_none) {
        ++d.steady_count;
    } else {
        // With a class accepted, steady frames count only while the amplitude exceeds 10, and any
        // sign of a mains frequency (48 to 52 or 58 to 62, or the accepted class itself) starts
        // the count again.
        d.steady_count = d.last_amplitude > zo::steady_amplitude ? d.steady_count + 1 : 0;
        if (*raw_result == c || std::abs(newest - 50) < 3 || std::abs(newest - 60) < 3) {
            d.steady_count = 0;
            return;
        }
    }
    // The turn needs the 71st counted frame at the earliest, and a newest measurement of 0, which
    // is what the detector stores when it confirms no frequency.
    const bool steady =
        d.steady_count > zo::steady_frames && d.last_amplitude > zo::steady_amplitude &&
        zo::variance(d.amplitude_ring) < 1.0f && zo::variance(d.combined_period) < 1.0f &&
        d.combined_period[0] > 0.0f && newest == 0;
    if (!steady) return;
    *raw_result = c == flicker_mode_50hz ? flicker_mode_60hz : flicker_mode_50hz;
    // The count restarts, so another turn needs a whole new steady stretch.
    d.steady_count = 0;
    if (exposure_index) *exposure_index = 0;
}

extern "C" uint8_t update_flicker_reduction_mode(ae_persistent_record *record) {
    if (!record) return flicker_none;
    constexpr uint32_t length = ae_flicker_history_length;
    const uint32_t n = record->vote_counter % length;
    float s1 = 0.0f, s2 = 0.0f;
    for (uint32_t i = 0; i < length; ++i) {
        // The newest slot has age 0 and weight 1, the oldest of thirty weight 1/30. If no other
        // slot holds a mains class, six newest votes for one class sum to 5.5 and seven to 6.3, so
        // the seventh passes the lead of 6.
        const uint32_t age = (n + length - 1 - i) % length;
        const float weight = 1.0f - float(age) / float(length);
        if (record->classes[i] == flicker_mode_50hz) s1 += weight;
        if (record->classes[i] == flicker_mode_60hz) s2 += weight;
    }
    const uint8_t newest = record->classes[(n + length - 1) % length];
    if (s1 - s2 > 6.0f) return newest == flicker_mode_50hz ? flicker_mode_50hz : flicker_none;
    if (s2 - s1 > 6.0f) return newest == flicker_mode_60hz ? flicker_mode_60hz : flicker_none;
    return flicker_none;
}
