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
    // The width on the side of positions above the peak, when it differs
    // (0: the same): a curve with unequal tails.
    double far_width_positions = 0.0;
    // Each cell's response with no texture in focus, and the first filter's
    // rise above it at the peak; the second filter rises second_peak_share of
    // that.
    double floor = 150000.0;
    double peak = 2000000.0;
    double second_peak_share = 0.6;
    // Relative frame-to-frame noise: each cell's response is scaled by
    // 1 + noise x a standard normal draw.
    double noise = 0.0;
    // Noise as a share of the peak's rise, in the cells' sums as well as in
    // each cell: half its variance is common to every cell of a frame (the
    // light and the sensor's row noise), half each cell's own.
    double peak_noise = 0.0;
    int32_t constant_value = 0;

    // A second peak: its position, its rise as a share of `peak` (0: none)
    // and its width (0: width_positions). Cells inside the centred window of
    // subject_share of the grid's width and height carry the first peak, the
    // others the second; at subject_share 1 every cell carries both, as a
    // curve with two tops.
    double second_position = 0.0;
    double second_height = 0.0;
    double second_width_positions = 0.0;
    double subject_share = 1.0;

    // The subject moves in depth: its peak (and a second peak with it) moves
    // this many positions a frame, turning at the ends of the travel.
    double drift_per_frame = 0.0;
    // Play in the lens drive: after a reversal the lens stands this many
    // positions short of where it was sent, until it has taken up the play.
    double backlash_positions = 0.0;
    // The responses follow the scene's light: a light that flickers from
    // frame to frame moves them with it.
    bool follow_light = false;
    // The responses follow the frame's exposure (time times gains), as drawn
    // at this total (0: they do not): a camera's filters see the signal the
    // exposure gives them.
    double exposure_reference = 0.0;
};

// Where the curve's first peak stands on a frame: the focus position moved
// by the subject's drift, turning at the ends of the travel [low, high].
double focus_curve_peak(const focus_curve_options &curve, int frame, double low, double high);

// The first filter's rise above its floor with the lens at `lens` and the
// subject's peak at `peak` (focus_curve_peak), the second peak included
// where every cell carries both: how sharp the curve is there.
double focus_curve_rise(const focus_curve_options &curve, double lens, double peak);

// The lens as the curve sees it through the drive's play: the carriage
// follows the commanded position once the play is taken up.
struct focus_curve_drive {
    bool placed = false;
    double carriage = 0.0;
};

struct camera_state;

// Overwrites the frame's AF filter responses from the curve.
void render_focus_curve(camera_state &st);

}  // namespace sim
