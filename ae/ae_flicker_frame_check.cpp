/*
 * Pools the rise and fall distances of the newest frames, newest first, and tests each frame
 * against the pool built before it. The measurements come from the instance's ring slots, which
 * must already hold the current frame under its frame counter. Tolerances follow profile length
 * and band strength, and the first frame that disagrees ends the check. The pooled half period
 * goes back into the instance whatever the verdict.
 */
#include "ae/ae_flicker_frame_check.h"

#include <algorithm>
#include <cmath>

namespace zo {

namespace {

// Allowed relative spread of the half period (period) and of the mean rise
// and fall distances (gaps) against the frames pooled before. Short profiles
// and weak bands measure less precisely and get more room.
struct check_tolerances {
    float period;
    float gaps;
};

// Returns fractions of the pooled value, capped at 0.15 for the period and 0.2 for the gaps. With
// 40 rows and amplitude 12, k is 1.33 and the result is about 0.133 and 0.147; at amplitude 8 both
// reach their caps.
check_tolerances tolerances_for(int32_t profile_length, int32_t amplitude) {
    const float p = float(profile_length);
    const float k = amplitude > 0 ? 16.0f / float(amplitude) : 0.0f;
    if (profile_length < 1 || (profile_length > 30 && amplitude == 0)) return {0.15f, 0.2f};
    if (profile_length > 30) {
        if (amplitude > 16) return {0.1f, 0.11f};
        return {std::min(0.15f, 0.1f * k), std::min(0.2f, 0.11f * k)};
    }
    // The larger of the two allowances counts; they do not multiply. With 24 rows and amplitude
    // 20, o is 1.25 and gives 0.125 and 0.1375.
    const float o = 30.0f / p;
    float gaps = 0.0f, period = 0.0f;
    if (amplitude == 0) {
        gaps = std::max(0.11f * o, 1.76f);
        period = std::max(0.1f * o, 1.6f);
    } else if (amplitude > 16) {
        gaps = std::max(0.11f * o, 0.11f);
        period = std::max(0.1f * o, 0.1f);
    } else {
        gaps = std::max(0.11f * o, 0.11f * k);
        period = std::max(0.1f * o, 0.1f * k);
    }
    return {std::min(0.15f, period), std::min(gaps, 0.2f)};
}

struct series {
    float sum = 0.0f;
    uint32_t count = 0;
    // The -1 stored for an inconsistent frame fails here, and so does a zero count, which must not
    // reach the division in mean().
    bool valid() const { return sum > 0.0f && count > 0; }
    float mean() const { return sum / float(count); }
};

float combined(const series &rise, const series &fall) {
    if (rise.valid() && fall.valid()) return (rise.mean() + fall.mean()) / 2.0f;
    if (rise.valid()) return rise.mean();
    if (fall.valid()) return fall.mean();
    return 0.0f;
}

// A frame's gaps join when they stay near the pooled ones; nothing to compare
// while either side lacks the series.
bool gap_agrees(const series &pooled_before, const series &pooled, const series &frame,
                float tolerance) {
    if (!pooled_before.valid() || !frame.valid()) return true;
    return std::fabs(pooled_before.mean() - frame.mean()) < tolerance * pooled.mean();
}

}  // namespace

flicker_check_outcome flicker_check_frames(flicker_detection_instance &d, bool several) {
    flicker_check_outcome out;
    const uint32_t frames = several ? 1 : 3;
    series rise, fall;
    bool all_took_part = true;
    for (uint32_t back = 0; back < frames; ++back) {
        // Signed and 64 bits wide, so that counting back from the first frames gives zero or less,
        // not a wrapped slot.
        const int64_t frame = int64_t{d.frame_counter} - back;
        if (frame < 1) {
            all_took_part = false;
            continue;
        }
        const uint32_t s = uint32_t(frame % flicker_measure_frames);
        const float half_period = d.period_rows[s];
        if (!((d.rise_sum[s] > 0.0f || d.fall_sum[s] > 0.0f) && half_period > 0.0f)) {
            all_took_part = false;
            continue;
        }
        const check_tolerances tol = tolerances_for(d.profile_length, d.band_amplitude[s]);
        const series frame_rise{d.rise_sum[s], d.rise_count[s]};
        const series frame_fall{d.fall_sum[s], d.fall_count[s]};
        const float before = out.half_period;
        // The frame joins the pool before it is judged, because the tolerances scale with the new
        // pooled mean. Rises of 40 rows over 2 gaps meeting 44 over 2 give 84 / 4 = 21; with a
        // half period of 22 and a tolerance of 0.1, |22 - 20| is under 2.1 and the period agrees.
        const series rise_before = rise, fall_before = fall;
        if (frame_rise.valid()) {
            rise.sum += frame_rise.sum;
            rise.count += frame_rise.count;
        }
        if (frame_fall.valid()) {
            fall.sum += frame_fall.sum;
            fall.count += frame_fall.count;
        }
        out.half_period = combined(rise, fall);
        // The first frame sets the period the others are compared with.
        const bool period_agrees =
            before <= 0.0f || std::fabs(half_period - before) < tol.period * out.half_period;
        if (!period_agrees || !gap_agrees(rise_before, rise, frame_rise, tol.gaps) ||
            !gap_agrees(fall_before, fall, frame_fall, tol.gaps)) {
            out.failed = true;
            out.accepted = 0;
            break;
        }
        ++out.accepted;
    }
    out.pooled_rise_count = rise.count;
    out.pooled_fall_count = fall.count;
    d.combined_period[uint32_t(d.frame_counter) % flicker_measure_frames] = out.half_period;
    out.agreed = !out.failed && all_took_part && out.accepted == frames;
    if (!out.failed && out.accepted == 0) d.bands_seen = 0;
    return out;
}

}  // namespace zo
