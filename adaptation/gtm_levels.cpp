// The scene's black and white levels, the lux-dependent brightness target and
// the caps that keep the levels from following a dim scene too far.
#include <algorithm>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

// A percentile of an exposure's analysis as a level 0..1 of its top bin. An
// undefined percentile (the toolbox's walk over too few pixels) reads as the
// bottom.
float percentile_level(const frame_view &frame, uint32_t exposure, uint32_t top, float fraction) {
    // The percentile is a bin number, so bin 51 of a top of 255 gives 0.2. The division needs a
    // top above 0, which analysis_of has checked for the callers here.
    const float top_level = static_cast<float>(top);
    return gtm_clamp(frame.analysis_percentile(
                         exposure, &frame_analysis::weighted_channel_percentiles, fraction),
                     0.0f, top_level) /
           top_level;
}

// False for a missing analysis or one whose top bin is 0; *top is written only on success.
bool analysis_of(const frame_view &frame, uint32_t exposure, uint32_t *top) {
    const frame_analysis *a = frame.analysis(exposure);
    if (!a || a->max_bin == 0) return false;
    *top = a->max_bin;
    return true;
}

}  // namespace

float gtm_lux_position(const gtm_config &c, float lux) {
    float t = gtm_clamp(lux, c.lux_low, c.lux_high) - c.lux_low;
    const float range = c.lux_high - c.lux_low;
    // A range of 1 or less is not divided by, which also keeps a zero range out of the division.
    // With limits 100 and 500, a lux of 200 gives 0.25.
    if (range > 1.0f) t /= range;
    return gtm_clamp(t, 0.0f, 1.0f);
}

float gtm_face_floor(const gtm_config &c, float lux) {
    const float t = gtm_lux_position(c, lux);
    return t * c.face_low_bright + (1.0f - t) * c.face_low_dark;
}

float gtm_lux_target(const gtm_config &c, float lux) {
    // The position runs from 0 to the last entry: halfway through the lux range, a table of 5 is
    // read at entry 2.
    const float position = gtm_lux_position(c, lux) * static_cast<float>(c.lux_table_length - 1);
    const float target = gtm_table_at(c.lux_table, c.lux_table_length, position);
    // The bias scales the target, so 0.1 multiplies it by 1.25.
    return gtm_clamp(target * (1.0f + 2.5f * c.target_bias), 0.01f, 0.99f);
}

// a is the white fraction and b the black one. When an analysis is missing, black and white stay
// at 0 and 1 and short_white is not written, so the caller must set it beforehand.
void gtm_scene_levels(const frame_view &frame, const gtm_frame_facts &facts, float *black,
                      float *white, float *short_white, float a, float b) {
    *black = 0.0f;
    *white = 1.0f;
    if (frame.exposure_count() == 2) {
        uint32_t top_long = 0, top_short = 0;
        if (!analysis_of(frame, 1, &top_long) || !analysis_of(frame, 0, &top_short)) return;
        // d brings levels of exposure 1 to the scale of exposure 0. In two-exposure mode, totals
        // of 10 and 40 give 0.25, so a long level of 0.8 counts as 0.2.
        float d = 1.0f / 256.0f;
        if (facts.two_exposure_mode) {
            const uint32_t t0 = frame.total_exposure(0), t1 = frame.total_exposure(1);
            d = (t0 != 0 && t1 != 0) ? static_cast<float>(t0) / static_cast<float>(t1) : 1.0f;
        }
        const float short_level = percentile_level(frame, 0, top_short, a);
        float w = std::max(percentile_level(frame, 1, top_long, a) * d, short_level);
        // A very dark frame keeps part of the way to 1/32.
        if (w < 1.0f / 32.0f) w += (1.0f / 32.0f - w) / 4.0f;
        *white = w;
        *black = std::min(percentile_level(frame, 1, top_long, b) * d,
                          percentile_level(frame, 0, top_short, b));
        *short_white = short_level;
        return;
    }
    // The middle exposure: index 0 of one, 1 of three.
    const uint32_t e = frame.exposure_count() / 2;
    uint32_t top = 0;
    if (!analysis_of(frame, e, &top)) return;
    float w = percentile_level(frame, e, top, a);
    float k = percentile_level(frame, e, top, b);
    const float s = facts.exposure_change_ratio;
    // A ratio too near zero leaves the levels as measured. A ratio of 2 takes a white of 0.6 to
    // 1.2, clamped to 1.
    if (s > 1e-4f) {
        w = gtm_clamp(w * s, 0.0f, 1.0f);
        k = gtm_clamp(k * s, 0.0f, 1.0f);
    }
    *white = w;
    *black = k;
    *short_white = w;
}

// Moves each level towards its cap by weight w, but black is never raised and white never lowered.
// At w = 0.5 and a black cap of 0.1, black 0.2 becomes 0.15 while 0.05 stays.
void gtm_apply_level_caps(const gtm_config &c, float lux, float *black, float *white) {
    const float l = c.cap_lux;
    float w = 1.0f;
    // Knots out of order leave the weight at 1, the full cap.
    const bool ordered =
        c.cap_lux_a <= c.cap_lux_b && c.cap_lux_b <= c.cap_lux_c && c.cap_lux_c <= l;
    if (lux < l && l > 0.0f && ordered) {
        if (lux <= c.cap_lux_a) {
            w = c.cap_weight_a;
        } else if (lux < c.cap_lux_b) {
            // Strictly between the two knots, so the divisor is above 0.
            w = c.cap_weight_a + (c.cap_weight_b - c.cap_weight_a) * (lux - c.cap_lux_a) /
                                     (c.cap_lux_b - c.cap_lux_a);
        } else if (lux <= c.cap_lux_c) {
            w = c.cap_weight_b;
        } else {
            // Climbs to 1 at cap_lux, so the weight has no step there: from 0.6 at 40 towards 80,
            // a lux of 60 gives 0.8.
            w = c.cap_weight_b + (1.0f - c.cap_weight_b) * (lux - c.cap_lux_c) / (l - c.cap_lux_c);
        }
    }
    *black = std::min(*black, w * c.black_cap + (1.0f - w) * *black);
    *white = std::max(*white, w * c.white_cap + (1.0f - w) * *white);
}

}  // namespace zo

extern "C" void gtm_exposure_ratio_levels(atbx_frame *frame, float *black, float *white,
                                          float *short_white, float white_fraction,
                                          float black_fraction) {
    // With any output pointer null, nothing is written to the others either.
    if (!black || !white || !short_white) return;
    *short_white = 1.0f;
    const zo::frame_view view(frame);
    zo::gtm_scene_levels(view, gtm_read_frame_facts(view), black, white, short_white,
                         white_fraction, black_fraction);
}
