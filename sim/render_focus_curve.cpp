// The AF filter responses from a focus curve of the lens position.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/camera_state.h"

namespace sim {

namespace {

double curve(focus_curve_shape shape, double x) {
    if (shape == focus_curve_shape::gaussian) return std::exp(-0.5 * x * x);
    return 1.0 / (1.0 + x * x);
}

}  // namespace

void render_focus_curve(camera_state &st) {
    const focus_curve_options &fc = st.options.statistics.focus_curve;
    if (fc.shape == focus_curve_shape::off) return;
    const size_t cells = std::min(st.filter_1.size(), st.filter_2.size());
    const double d = static_cast<double>(st.current.lens_position) - fc.focus_position;
    const double width = std::max(fc.width_positions, 1.0);
    const double level[2] = {
        fc.floor + fc.peak * curve(fc.shape, d / width),
        fc.floor + fc.peak * fc.second_peak_share * curve(fc.shape, d / (2.0 * width))};
    constexpr double top = std::numeric_limits<int32_t>::max();
    for (size_t c = 0; c < cells; ++c) {
        int32_t *out[2] = {&st.filter_1[c], &st.filter_2[c]};
        for (int k = 0; k < 2; ++k) {
            if (fc.shape == focus_curve_shape::constant) {
                *out[k] = fc.constant_value;
                continue;
            }
            const double v = level[k] * (1.0 + fc.noise * st.curve_rng.normal());
            *out[k] = static_cast<int32_t>(std::lround(std::clamp(v, 0.0, top)));
        }
    }
}

}  // namespace sim
