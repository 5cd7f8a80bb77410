/*
 * Relates subject distance, actuator position and blur through the thin-lens equation.
 * extension_um gives the travel beyond infinity focus; the position and blur methods build on it
 * and focus_distance_mm inverts it. Drift and gravity shift the zero of that travel alike in all
 * three.
 */
#include "sim/lens_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

lens_spec as_characterized(const lens_spec &spec) {
    lens_spec golden = spec;
    golden.infinity_drift_positions = 0.0;
    return golden;
}

double lens_model::extension_um(double depth_mm) const {
    const double f = spec_.focal_length_mm;
    // Keeps the divisor below positive for a depth at or inside the focal length.
    const double d = std::max(depth_mm, f * 1.001);
    // With the default lens, 1000 mm gives about 19.4 um, or 48 positions beyond infinity.
    return 1000.0 * f * f / (d - f);
}

double lens_model::in_focus_position(double depth_mm, double tilt) const {
    return infinity() + gravity_shift(tilt) + extension_um(depth_mm) / spec_.um_per_position;
}

double lens_model::blur_sigma_px(double depth_mm, double position, double tilt,
                                 double pixel_um) const {
    const double f_um = 1000.0 * spec_.focal_length_mm;
    const double wanted = f_um + extension_um(depth_mm);
    const double actual =
        f_um + (position - infinity() - gravity_shift(tilt)) * spec_.um_per_position;
    const double aperture_um = f_um / spec_.f_number;
    // Similar triangles: the cone from the aperture converges at `wanted`, so its width at
    // `actual` grows with their relative distance.
    const double disc_px = aperture_um * std::fabs(actual - wanted) / wanted / pixel_um;
    // A uniform disc of diameter D has the spread of a Gaussian of about D / 3.
    constexpr double optics_px = 0.6;
    return std::hypot(optics_px, disc_px / 3.0);
}

double lens_model::focus_distance_mm(double position, double tilt) const {
    const double ext = (position - infinity() - gravity_shift(tilt)) * spec_.um_per_position;
    // At or short of the infinity position no finite distance is in focus, and the division below
    // would fail or turn negative.
    if (ext <= 0.0) return 1e9;
    const double f = spec_.focal_length_mm;
    return f + 1000.0 * f * f / ext;
}

}  // namespace sim
