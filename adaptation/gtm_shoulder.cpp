// The last refinements of the curve: the blend towards no tone mapping for
// flat scenes, and in two-exposure mode the highlight shoulder that rolls the
// curve off to the white the short exposure still resolves.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

constexpr float table_top = static_cast<float>(gtm_table_top);

float at_least(float v, float floor) {
    return v > floor ? v : floor;
}

}  // namespace

void gtm_flatten(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    if (gtm_two_exposure_mode(view))
        v->flat_weight = gtm_filtered(g->flat_filter, v->flat_weight, view.timestamp,
                                      g->config.filter_window_us, 4);
    const float s = v->flat_weight;
    if (!(s > 0.0f)) return;
    for (float &e : g->working_lut) e = e * (1.0f - s) + s;
}

void gtm_highlight_shoulder(const gtm_config &c, const gtm_frame_values &v,
                            std::span<float, gtm_table_size> lut) {
    const float e = v.filtered_white;
    if (c.highlight_extension_off || !(v.white_search < e)) return;
    uint32_t start = gtm_table_top;
    for (uint32_t i = 0; i < gtm_table_top; ++i) {
        const float x = static_cast<float>(i + 1) / table_top;
        if (x * lut[i + 1] > c.extension_shoulder) {
            start = i;
            break;
        }
    }
    if (start == gtm_table_top) return;
    const float x0 = static_cast<float>(start) / table_top;
    const float y0 = x0 * lut[start];
    const float g = v.gamma;
    const float range = std::max(e - v.black, gtm_min_span);
    // The slope of the power curve where the shoulder starts sets how fast
    // the square-root roll-off bends.
    const float slope = g * std::pow(std::max(x0 - v.black, 0.0f) / range, g - 1.0f) / range;
    const float a = at_least((slope * (e - x0) - 1.0f + y0) * slope, 1e-4f);
    const float bend = (1.0f - y0) * (1.0f - y0) / (4.0f * a);
    const float root = std::sqrt(bend);
    const float reach = at_least(std::sqrt(std::max(e - x0 + bend, 0.0f)) - root, 1e-4f);
    for (uint32_t i = std::max(start, 1u); i < gtm_table_size; ++i) {
        const float x = static_cast<float>(i) / table_top;
        if (!(x * lut[i] > c.extension_shoulder)) continue;
        const float y =
            y0 + (1.0f - y0) * (std::sqrt(std::max(x - x0 + bend, 0.0f)) - root) / reach;
        lut[i] = y >= 1.0f ? 1.0f / x : y / x;
    }
}

}  // namespace zo
