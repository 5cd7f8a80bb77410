// Steps 15 to 20: what the estimated gamma may become. The two-exposure
// damping, the local-contrast gate, the hold on a settled face, the range the
// WDR factor allows, the face's brightness bounds, the pulls of a test chart
// and the smoothing over frames.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

constexpr uint32_t stable_face_age_us = 300000;
constexpr uint32_t face_age_us = 1000000;
// Enters only the debug values, not the gamma itself.
constexpr float display_gamma = 0.45f;

// Limits the gamma from both sides. While ev_shift is 0 and a WDR mode is on, the upper limit
// slides from the floor to gamma_max as the WDR factor rises from 0.8 to 1: factor 0.9, gamma_max
// 1.4 and floor 0.8 give 1.1. The upper limit is applied last, so it wins over gamma_min if the
// two cross.
void range_constraint(const gtm_state *g, const gtm_cross_module_links &flags,
                      gtm_frame_values *v) {
    const gtm_config &c = g->config;
    // Below a WDR factor of 0.8 the gamma may not darken beyond the floor.
    const auto bounded = [&](float floor) {
        const float w = gtm_clamp((*flags.wdr_factor - 0.8f) / 0.2f, 0.0f, 1.0f);
        return std::min(std::max(v->gamma, c.gamma_min), w * c.gamma_max + (1.0f - w) * floor);
    };
    if (g->ev_shift == 0.0f && !c.wdr_mode2_off)
        v->gamma = bounded(0.8f);
    else if (g->ev_shift == 0.0f && !c.wdr_mode1_off)
        v->gamma = bounded(c.wdr_gamma_floor);
    else
        v->gamma = gtm_clamp(v->gamma, c.gamma_min, c.gamma_max);
    v->debug[gtm_debug_range_gamma] = v->gamma;
}

// The face's level with the previous one kept as far as the face's
// confidence falls short, smoothed over the face filter.
float face_level(gtm_state *g, const gtm_frame_view &view, const gtm_frame_values &v, float mean,
                 uint32_t confidence) {
    const float bins = static_cast<float>(view.face.bins);
    const float scale = view.face.bins > 1 ? bins : 1.0f;
    // The mean is scaled to a fraction of the bins, then placed between black and white: 64 of 256
    // bins with black 0.05 and span 0.8 gives 0.25. The clamp keeps the level strictly between 0
    // and 1, because face_limits divides by its logarithm.
    float f = gtm_clamp((std::min(mean * v.change_factor, bins) / scale - v.black) / v.span,
                        0.0005f, 0.95f);
    float previous = 0.0f;
    filter_get_data_f(g->face_filter, &previous);
    // A previous level near 0 counts as none. Confidence 3 or less keeps the previous level
    // entirely, 5 takes about 29 percent of the new one and 9 about 86 percent; from 10 on the
    // measurement stands alone.
    if (previous > 1e-4f && confidence <= 9) {
        const float r = gtm_clamp((static_cast<float>(confidence) - 3.0f) / 7.0f, 0.0f, 1.0f);
        f = r * f + (1.0f - r) * previous;
    }
    return gtm_filtered(g->face_filter, f, view.timestamp,
                        view.stable_face ? stable_face_age_us : face_age_us, 4);
}

// The gammas that put the face at the lux-blended floor and ceiling.
void face_limits(const gtm_frame_view &view, float a, float b, gtm_frame_values *v, float *dark,
                 float *bright) {
    // Solving f^gamma = target gives log(target) / log(f). Since f is below 1, a lower target
    // needs a larger gamma, so `dark` is the upper limit and `bright` the lower. For f = 0.25, a =
    // 0.125 gives 1.5 and b = 0.5 gives 0.5.
    const float f = v->face_level;
    const bool at_short = gtm_two_exposure_mode(view) && view.facts.two_exposure_index == 0;
    if (at_short && v->black + v->knee * v->span > f) {
        // The lowered knee stays in the frame values after this function returns.
        v->knee = std::min(v->knee, 2.5f * f);
        // The face sits below the knee: the limits follow the knee's own level.
        if (v->knee > 0.0f && v->knee < 1.0f) {
            // Solves knee^gamma = b * knee / f, so that a straight line from zero to the knee
            // passes the face at b. With knee 0.25, f 0.1 and b 0.2 the knee must reach 0.5, a
            // gamma of 0.5. The caps hold the logarithms below zero and the gammas positive.
            const float k = gtm_log(v->knee);
            *bright = gtm_log(std::min(b * v->knee / f, 0.99f)) / k;
            *dark = gtm_log(std::min(a * v->knee / f, 0.89f)) / k;
            return;
        }
    }
    *dark = gtm_log(a) / gtm_log(f);
    *bright = gtm_log(b) / gtm_log(f);
}

// Pulls the gamma towards the interval in which the face keeps its brightness bounds, by the
// weight q. Without a face, or when its mean cannot be read, the gamma stays as range_constraint
// left it.
void face_constraint(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    float mean = 0.0f;
    uint32_t confidence = 0;
    v->face_measured = view.face_count > 0 &&
                       get_frame_face_y_mean_conf(&view.face, &mean, &confidence) == result_ok;
    if (!v->face_measured) return;
    const float t = gtm_lux_position(c, v->lux);
    const float a = gtm_face_floor(c, v->lux);
    const float b = t * c.face_high_bright + (1.0f - t) * c.face_high_dark;
    v->face_mean = mean;
    v->face_confidence = confidence;
    // Must be set before face_limits, which reads the level from the frame values.
    v->face_level = face_level(g, view, *v, mean, confidence);
    float q = g->feature_switch ? 1.0f : c.face_weight;
    float dark, bright;
    face_limits(view, a, b, v, &dark, &bright);
    const float gamma = v->gamma;
    // The limit is copied exactly, which is what lets the debug code below recognise it by
    // equality. `dark` is tested first and wins if the limits cross.
    const float face_gamma = gamma > dark ? dark : (gamma < bright ? bright : gamma);
    if (!g->feature_switch && gamma > 1e-4f && c.face_ratio_low < c.face_ratio_high &&
        c.face_lux_low < c.face_lux_high) {
        // Both ramps must be above 0 to change the weight. With q = 0.6, a scale of 0.5 and u =
        // 0.5, the weight becomes 0.3 + 0.15 = 0.45.
        const float u = gtm_ramp(face_gamma / gamma, c.face_ratio_low, c.face_ratio_high) *
                        gtm_ramp(v->lux, c.face_lux_low, c.face_lux_high);
        q = (1.0f - u) * q + u * q * c.face_weight_scale;
    }
    if (q != 0.0f) v->gamma = q * face_gamma + (1.0f - q) * gamma;
    // Only the configured range is enforced again, so the face may lift the gamma above the
    // WDR-dependent limit.
    v->gamma = gtm_clamp(v->gamma, c.gamma_min, c.gamma_max);

    auto &d = v->debug;
    const float f = v->face_level;
    d[gtm_debug_face_mean] = mean / static_cast<float>(std::max(view.face.bins, 1u));
    d[gtm_debug_face_gamma] = face_gamma;
    d[gtm_debug_face_weight] = q;
    if (face_gamma == dark) {
        d[gtm_debug_face_target_level] = a;
        d[gtm_debug_face_target_power] = std::pow(a, display_gamma);
    } else if (face_gamma == bright) {
        d[gtm_debug_face_target_level] = b;
        d[gtm_debug_face_target_power] = std::pow(b, display_gamma);
    } else {
        d[gtm_debug_face_target_level] = std::pow(f, gamma);
        d[gtm_debug_face_target_power] = std::pow(f, gamma + display_gamma);
    }
}

// Drops this frame's estimate in favour of the gamma filter's value, and fills the debug entries
// from the saved ones, since the range and face steps that compute them do not run.
void hold_path(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    filter_get_data_f(g->gamma_filter, &v->gamma);
    v->gamma = gtm_clamp(v->gamma, c.gamma_min, c.gamma_max);
    auto &d = v->debug;
    d[gtm_debug_hold] = 1.0f;
    d[gtm_debug_face_mean] = g->saved.face_mean;
    d[gtm_debug_face_target_level] = g->saved.face_target_level;
    d[gtm_debug_face_gamma] = g->saved.face_gamma;
    d[gtm_debug_face_weight] = g->saved.face_weight;
    d[gtm_debug_face_target_power] = g->saved.face_target_power;
    d[gtm_debug_range_gamma] = g->saved.range_gamma;
    v->face_level = 0.0f;
    filter_get_data_f(g->face_filter, &v->face_level);
    const bool at_short = gtm_two_exposure_mode(view) && view.facts.two_exposure_index == 0;
    const float f = v->face_level;
    // Repeats the knee limit of face_limits, which is skipped on this path. Without the f > 0 test
    // a missing face level would force the knee to 0.
    if (at_short && v->black + v->knee * v->span > f && f > 0.0f)
        v->knee = std::min(v->knee, 2.5f * f);
}

void normal_path(gtm_state *g, const gtm_frame_view &view, const gtm_cross_module_links &flags,
                 gtm_frame_values *v) {
    range_constraint(g, flags, v);
    // The reset precedes face_constraint, which reads the filter's previous level and then feeds
    // it.
    if (view.face_count == 0 || g->lux_jump_countdown > 0)
        if (filter_get_count(g->face_filter) > 0) filter_reset_f(g->face_filter, nullptr);
    face_constraint(g, view, v);
}

// A test chart is judged on a plain gamma.
void chart_pulls(const gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    const float c = v->chart_weight;
    // Blends towards gamma 1, a straight curve: weight 0.25 turns 0.6 into 0.7.
    if (c > 0.0f) v->gamma = (1.0f - c) * v->gamma + c;
    if (g->chart_detected && view.frame->colour_chart_detection_on()) {
        // The pull grows with the top of the range, from nothing at 0.5 to full at 0.95; a top of
        // 0.725 gives half.
        const float w = gtm_clamp((v->raw_span + v->black - 0.5f) / 0.45f, 0.0f, 1.0f);
        v->gamma = (1.0f - w) * v->gamma + w;
    }
}

void smooth_gamma(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    // During the countdown the filter is bypassed: two-exposure mode repeats the last gamma, other
    // modes move a quarter of the way to the new one.
    if (g->lux_jump_countdown > 0 && c.highlight_extension_off) {
        --g->lux_jump_countdown;
        v->gamma =
            gtm_two_exposure_mode(view) ? g->last_gamma : 0.75f * g->last_gamma + 0.25f * v->gamma;
        // Refills the filter at the end, so that smoothing resumes from the current gamma and not
        // from values before the jump.
        if (g->lux_jump_countdown == 0) gtm_fill_filter(g->gamma_filter, v->gamma);
    } else {
        v->gamma = gtm_filtered(g->gamma_filter, v->gamma, view.timestamp, c.filter_window_us, 4);
    }
    // Applied after the filter, so the shift does not enter its history. The distance from 1
    // shrinks with the shift: 0.5 keeps 75 percent, turning 0.6 into 0.7, and 2 or more gives
    // exactly 1.
    const float shift = std::fabs(g->ev_shift);
    if (shift > 1e-4f)
        v->gamma = (v->gamma - 1.0f) * gtm_clamp(1.0f - shift / 2.0f, 0.0f, 1.0f) + 1.0f;
    v->debug[gtm_debug_gamma] = v->gamma;
}

}  // namespace

void gtm_constrain_gamma(gtm_state *g, const gtm_frame_view &view,
                         const gtm_cross_module_links &flags, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    const bool two_exposure = gtm_two_exposure_mode(view);
    if (two_exposure && view.facts.two_exposure_index == 0) {
        // Scales the gamma by 1 at an exposure ratio of 1, by 0.9 at 4.5 and by 0.8 from 8
        // upwards.
        const float r = gtm_clamp((v->exposure_ratio - 1.0f) / 7.0f, 0.0f, 1.0f);
        v->gamma = r * 0.8f * v->gamma + (1.0f - r) * v->gamma;
    }
    // Recorded before the limits below, so this filter follows the estimate itself on held frames
    // too.
    filter_put_data_f(g->gamma_estimate_filter, &v->gamma, view.timestamp, c.filter_window_us, 4);
    v->local_contrast =
        c.local_contrast_on && !g->feature_switch && v->linear_mean >= c.local_contrast_min_mean;

    const bool face = view.face_count > 0;
    const bool hold =
        view.facts.face_hold || (face && !two_exposure && !view.stable_face &&
                                 !view.facts.lux_scene_changed && g->lux_jump_countdown == 0);
    // A hold also needs lut_ramp to have reached 1; until then the normal path runs even when a
    // hold is requested.
    if (hold && g->lut_ramp >= 1.0f)
        hold_path(g, view, v);
    else
        normal_path(g, view, flags, v);
    if (face)
        for (int k = 0; k < 4; ++k)
            v->debug[gtm_debug_face_rectangle + k] = static_cast<float>(view.face.rectangle[k]);
    // Both paths end here, so a held gamma is still subject to the chart pulls and smoothing.
    chart_pulls(g, view, v);
    smooth_gamma(g, view, v);
}

}  // namespace zo
