// A focus-curve source: AF filter responses drawn from a curve of the lens
// position instead of from the rendered scene, so that a test can give the
// focus search a subject of known sharpness profile, width and noise.
#pragma once

#include <cstdint>

namespace sim {

enum class focus_curve_shape {
    off,           // the responses come from the rendered scene
    gaussian,      // tails that fall steeply
    heavy_tailed,  // 1 / (1 + x^2): tails that fall slowly
    constant       // every cell reads constant_value: no texture, no noise
};

struct focus_curve_options {
    focus_curve_shape shape = focus_curve_shape::off;
    // Lens position (the camera's own scale) at which both filters peak.
    double focus_position = 500.0;
    // Width (the curve's scale parameter, positions) of the first, finer
    // filter's curve; the second filter, an octave lower, has twice the width.
    double width_positions = 40.0;
    // Each cell's response with no texture in focus, and the first filter's
    // rise above it at the peak; the second filter rises second_peak_share of
    // that.
    double floor = 150000.0;
    double peak = 2000000.0;
    double second_peak_share = 0.6;
    // Relative frame-to-frame noise: each cell's response is scaled by
    // 1 + noise x a standard normal draw.
    double noise = 0.0;
    int32_t constant_value = 0;
};

struct camera_state;

// Overwrites the frame's AF filter responses from the curve.
void render_focus_curve(camera_state &st);

}  // namespace sim
