// The piecewise-linear ramps of auto exposure: a value y0 up to x0, y1 from
// x1 on and the straight line between. Tuned breakpoints may be equal or
// crossed; the upper end is tested first, so such a ramp is a step to y1 at
// x1, and the line is only ever drawn over a positive width.
#pragma once

namespace zo {

inline float ae_ramp(float x, float x0, float y0, float x1, float y1) {
    if (x >= x1) return y1;
    if (!(x > x0)) return y0;  // also NaN
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// The weight of a ramp rising from 0 at x0 to 1 at x1.
inline float ae_ramp_weight(float x, float x0, float x1) {
    return ae_ramp(x, x0, 0.0f, x1, 1.0f);
}

}  // namespace zo
