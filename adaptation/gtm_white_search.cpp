// The two-exposure white search: where the white end of the curve should lie
// when the long exposure clips, from the short exposure's highlight
// percentile, a gap in its histogram that separates the highlights from the
// rest, and how bright the short exposure reads against the target.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

constexpr uint32_t max_brightness_passes = 8;
constexpr uint32_t msb_shift = 8;
constexpr float display_gamma = 0.45f;

struct histogram_gap {
    uint32_t first = 0, last = 0;
    double pixels = 0.0;
    bool found = false;
};

// The longest run of bins j0..j1 (2 <= j0, j1 < n) of at least `min_length`
// bins holding fewer than `limit` pixels; of equal ones the lowest.
histogram_gap longest_gap(const uint32_t *h, uint32_t n, uint32_t min_length, double limit) {
    histogram_gap gap;
    uint32_t first = 2, best_length = 0;
    double sum = 0.0;
    for (uint32_t last = 2; last < n; ++last) {
        sum += h[last];
        while (first <= last && sum >= limit) sum -= h[first++];
        const uint32_t length = last + 1 - first;
        if (length >= min_length && length > best_length) {
            best_length = length;
            gap = {first, last, sum, true};
        }
    }
    return gap;
}

// Moves W' to the middle of a gap that leaves few highlight pixels above it.
float white_at_gap(const kvo_histogram &h, float white) {
    const uint32_t n_bins = h.bins;
    const uint32_t n = std::min(gtm_position(white * static_cast<float>(n_bins), n_bins), n_bins);
    const uint32_t w = n / 10;
    if (n <= w + 2) return white;
    const double total = h.luma_count;
    const histogram_gap gap = longest_gap(h.luma, n, std::max(w, 1u), 0.03 * total);
    if (!gap.found || gap.pixels <= 0.0) return white;
    double below = 0.0;
    for (uint32_t j = 0; j < gap.first; ++j) below += h.luma[j];
    const double above = total - below - gap.pixels;
    if (!(above > 0.0)) return white;
    const double a_w = std::clamp((above - 0.05 * total) / (0.05 * total), 0.0, 1.0);
    const double b_w = std::max(0.0, (above / std::max(below, 1e-4) - 0.3) / 0.2);
    const double e_w = (1.0 - a_w) * (1.0 - b_w);
    if (!(b_w < 1.0 && e_w > 0.0)) return white;
    const double middle = (gap.first + gap.last) / (2.0 * n_bins);
    return static_cast<float>(e_w * middle + (1.0 - e_w) * white);
}

}  // namespace

void gtm_white_search(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    v->filtered_white = v->black + v->span;
    float black = 0.0f, white = 1.0f, short_white = 1.0f;
    gtm_scene_levels(*view.frame, view.facts, &black, &white, &short_white,
                     c.extension_white_fraction, 0.0f);
    white = std::min(white, 1.0f);
    if (const frame_analysis *a0 = view.frame->analysis(0))
        if (const kvo_histogram *h = gtm_usable_histogram(a0->weighted_histogram))
            white = white_at_gap(*h, white);

    // While the short exposure reads brighter than the target, the white end
    // moves up.
    const auto brightness = [&](float w) {
        return gtm_pseudoluma(view.grid0, msb_shift, v->black, w - v->black, display_gamma);
    };
    float m = brightness(white);
    for (uint32_t pass = 0; pass < max_brightness_passes && m > v->target; ++pass) {
        white = white * m / v->target + 0.01f;
        m = brightness(white);
    }
    const float u = get_closeness_to_target_coeff(m, v->target, 10.0f) *
                    gtm_ramp(v->lux, c.extension_lux_low, c.extension_lux_high);
    white = u * white + (1.0f - u) * v->filtered_white;
    white = gtm_filtered(g->white_search_filter, white, view.timestamp, c.filter_window_us, 4);
    v->white_search_ran = true;
    v->white_search = white;
    v->white_blend = u;
    v->span = std::max(white - v->black, gtm_min_span);
}

}  // namespace zo
