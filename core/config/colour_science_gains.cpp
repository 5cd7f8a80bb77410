// White point to white-balance gains.
#include <algorithm>
#include <cmath>

#include "core/config/colour_science.h"

extern "C" result_code wp_to_wb_gains(float *g1, float *gr, float *gb, float *g2, float r_g,
                                      float b_g) {
    if (!g1 || !gr || !gb || !g2) return result_bad_argument;
    // A NaN ratio would pass a plain "<= 1e-4" test and turn every gain into NaN.
    if (!(r_g > 1e-4f) || !(b_g > 1e-4f) || !std::isfinite(r_g) || !std::isfinite(b_g))
        return result_bad_argument;
    // Scaling by the largest ratio keeps every gain at or above 1, which the
    // ISP's gain stages need.
    const float d = std::max({1.0f, r_g, b_g});
    *g1 = d;
    *gr = d / r_g;
    *gb = d / b_g;
    *g2 = d;
    return result_ok;
}
