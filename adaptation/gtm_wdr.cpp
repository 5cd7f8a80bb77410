// The wide-dynamic-range hand-over to AE: a factor 0..1 by which AE lowers
// its exposure so that the highlights survive, driven by how much of the
// frame saturates and bounded below by what the shadows, the face and the
// sensor's noise can bear. Mode 2 drives AE's target average, mode 1 its
// total target. Under flicker avoidance AE may not move, and the factor is 1.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

constexpr uint32_t dark_bins = 18;
constexpr float noise_bin_share = 0.07074028f;
constexpr float factor_down = 0.99f;
constexpr float factor_up = 1.0f / 0.99f;

// Mean level of the histogram's lowest bins, as a fraction of the bin count;
// `empty` when they hold no pixel.
float low_mean(const kvo_histogram &h, uint32_t bins, float empty) {
    bins = std::min(bins, h.bins);
    double pixels = 0.0, levels = 0.0;
    for (uint32_t j = 0; j < bins; ++j) {
        pixels += h.luma[j];
        levels += (j + 1.0) * h.luma[j];
    }
    if (pixels <= 0.0) return empty;
    return static_cast<float>(levels / (pixels * h.bins));
}

// The sensor's noise relative to a level; no term where the model gives none.
float noise_term(const gtm_config &c, float level) {
    const float c0 = c.noise_model[0], c1 = c.noise_model[1];
    const float denominator = 255.0f * 255.0f * c0 - 255.0f * 255.0f * level;
    if (denominator == 0.0f) return 0.0f;
    const float term = -255.0f * c1 / denominator;
    return std::isfinite(term) ? term : 0.0f;
}

float face_filter_level(const gtm_state *g) {
    float f = 0.0f;
    filter_get_data_f(g->face_filter, &f);
    return f;
}

float mode2_floor(const gtm_state *g, const gtm_frame_view &view,
                  const gtm_cross_module_links &flags, const gtm_frame_values &v) {
    const gtm_config &c = g->config;
    const kvo_histogram *h = view.weighted;
    if (!h) return 0.0f;
    const float r = gamma_restr_from_histo(h->luma, h->bins, nullptr, c.gamma_min, v.gamma);
    const float f = face_filter_level(g);
    const float face = view.face_count > 0 && f > 1e-4f ? c.wdr_face_ratio / f : 0.0f;
    const float dark = c.wdr_dark_ratio / std::max(low_mean(*h, dark_bins, 1.0f), 1e-4f);
    const float gain = (*flags.ae_gain_product - c.wdr_gain_low) /
                       std::max(c.wdr_gain_high - c.wdr_gain_low, 1e-4f);
    return std::min(1.0f, std::max({r, face, dark, c.wdr_floor, gain}));
}

float mode1_factor(gtm_state *g, const gtm_frame_view &view, const gtm_frame_values &v,
                   float saturation, float previous) {
    const gtm_config &c = g->config;
    const kvo_histogram &h = *view.weighted;
    const float p =
        gtm_filtered(g->saturation_filter, saturation, view.timestamp, c.filter_window_us, 4);
    const float restore = c.wdr_restore_scale;
    const float r2 = std::min(
        1.0f, restore * gamma_restr_from_histo(h.luma, h.bins, nullptr, c.gamma_min, v.gamma));
    const uint32_t noise_bins =
        gtm_position(std::round(noise_bin_share * static_cast<float>(h.bins)), h.bins);
    const float shadows = low_mean(h, noise_bins, 1.0f);
    const float noise = noise_term(c, c.wdr_noise_level_b) / shadows *
                        (restore - c.wdr_sat_weight * saturation / 100.0f);
    float e1 = 0.0f, e2 = 0.0f;
    const float f = face_filter_level(g);
    if (view.face_count > 0 && f > 1e-4f) {
        const float a = gtm_face_floor(c, v.lux);
        e1 = std::min(1.0f, std::pow(a, 1.0f / c.gamma_min) / f * restore);
        e2 = std::min(1.0f, noise_term(c, c.wdr_noise_level_a) / f * restore);
    }
    const float floor = std::max({r2, e1, e2, gtm_clamp(noise, 0.0f, 1.0f)});
    float step;
    const float v_low = c.wdr_step_down <= 1e-4f ? 10000.0f : 1.0f / c.wdr_step_down;
    wdr_calculate_step(&step, p, 0.01f, 0.01f, 4.0f, 6.0f, c.wdr_step_down, v_low);
    return std::min(1.0f, std::max(floor, previous * step));
}

}  // namespace

void gtm_hand_over_wdr(gtm_state *g, const gtm_frame_view &view,
                       const gtm_cross_module_links &flags, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    v->debug[gtm_debug_wdr_factor] = 1.0f;
    if (g->ev_shift != 0.0f) return;
    const float previous = *flags.wdr_factor;
    const bool locked = *flags.ae_flicker_lock != 0;
    // The saturated share is a walk over every cell: taken only where a
    // mode reads it.
    float factor;
    uint32_t mode;
    if (!c.wdr_mode2_off) {
        const float p = gtm_filtered(g->saturation_filter, gtm_saturation_percentage(view.grid0),
                                     view.timestamp, c.filter_window_us, 4);
        wdr_calculate_factor(&factor, previous, mode2_floor(g, view, flags, *v), p, c.wdr_sat_low,
                             c.wdr_sat_high, factor_down, factor_up);
        mode = 2;
    } else if (!c.wdr_mode1_off && view.weighted) {
        factor = mode1_factor(g, view, *v, gtm_saturation_percentage(view.grid0), previous);
        mode = 1;
    } else {
        return;
    }
    *flags.wdr_mode = mode;
    *flags.wdr_factor = locked ? 1.0f : factor;
    v->debug[gtm_debug_wdr_mode] = static_cast<float>(mode);
    v->debug[gtm_debug_wdr_factor] = *flags.wdr_factor;
}

}  // namespace zo

extern "C" {

void smoothstep(float *out, float x, float lo, float hi, float a, float b) {
    if (!out) return;
    float range = hi - lo;
    if (range <= 1e-4f) range = 1e-4f;
    const float t = (x - lo) / range;
    const float s = t > 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t * t * (3.0f - 2.0f * t));
    *out = a + (b - a) * s;
}

void wdr_calculate_step(float *out, float x, float t1, float t2, float t3, float t4, float v_high,
                        float v_low) {
    if (!out) return;
    if (x <= t1)
        *out = v_low;
    else if (x < t2)
        smoothstep(out, x, t1, t2, v_low, 1.0f);
    else if (x <= t3)
        *out = 1.0f;
    else if (x < t4)
        smoothstep(out, x, t3, t4, 1.0f, v_high);
    else
        *out = v_high;
}

void wdr_calculate_factor(float *out, float x, float m, float a, float b, float c, float k_down,
                          float k_up) {
    if (!out) return;
    if (a < b)
        *out = std::min(1.0f, x * k_up);
    else if (x < m)
        *out = std::min(m, x * k_up);
    else if (a <= c)
        *out = x;
    else
        *out = std::max(m, x * k_down);
}

}  // extern "C"
