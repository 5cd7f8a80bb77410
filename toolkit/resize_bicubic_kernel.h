// The Catmull-Rom pieces shared by the plain and the fast bicubic forms, so
// that both evaluate the same expressions on the same positions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_bicubic_pad.h"

namespace zo::bicubic {

inline float cubic(float p0, float p1, float p2, float p3, float t) {
    return p1 + (t / 2) * ((p2 - p0) +
                           t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0)));
}

// Cell index and fraction of an output position.
struct cell {
    size_t k;
    float f;
};

// Output position r on a corner-aligned grid of the plane resizers.
inline cell cell_at(uint32_t r, uint32_t dst_size, uint32_t src_size) {
    const float y = (float(r) / float(dst_size - 1)) * float(src_size - 1);
    const float k = std::floor(y);
    return {std::min<size_t>(size_t(k), src_size - 1), y - k};
}

// Output position i of the upscalers, at i x ratio.
inline cell cell_of(uint32_t i, float ratio, uint32_t size) {
    const float v = float(i) * ratio;
    const float k = std::trunc(v);
    return {std::min<size_t>(size_t(k), size - 1), v - k};
}

// The 16 coefficients a[m][n] of fx^m fy^n of the bicubic polynomial of the
// cell whose neighbourhood starts at padded (r, c).
inline void cell_coefficients(const padded &P, size_t r, size_t c, float *a) {
    auto poly = [](float q0, float q1, float q2, float q3, float *out) {
        out[0] = q1;
        out[1] = (q2 - q0) / 2;
        out[2] = (2 * q0 - 5 * q1 + 4 * q2 - q3) / 2;
        out[3] = (3 * (q1 - q2) + q3 - q0) / 2;
    };
    float rows[4][4];  // rows[k][m]: coefficient m along the row k of the neighbourhood
    for (size_t k = 0; k < 4; ++k)
        poly(P(r + k, c), P(r + k, c + 1), P(r + k, c + 2), P(r + k, c + 3), rows[k]);
    for (size_t m = 0; m < 4; ++m) poly(rows[0][m], rows[1][m], rows[2][m], rows[3][m], a + m * 4);
}

// The polynomial in fy of coefficient row m, then the polynomial in fx of those.
inline float along_y(const float *n, float fy) {
    return ((n[3] * fy + n[2]) * fy + n[1]) * fy + n[0];
}

inline float evaluate(const float *a, float fy, float fx) {
    float v = 0;
    for (size_t m = 4; m-- > 0;) v = v * fx + along_y(a + m * 4, fy);
    return v;
}

// The upscalers' limit: above -255 the value is capped at 65535, anything
// else (NaN included) becomes -255.
inline float limit_upscaled(float v) {
    return v > -255.0f ? std::min(v, 65535.0f) : -255.0f;
}

}  // namespace zo::bicubic

namespace zo {

// The plane resizers' kernel from the padded plane of a src_w x src_h source
// into Q10: the plain reference, cell by cell, and the family's entry.
void bicubic_plane_plain(const float *padded_plane, uint16_t src_h, uint16_t src_w, uint16_t *dst,
                         uint16_t dst_h, uint16_t dst_w);
extern kernel::family<decltype(&bicubic_plane_plain)> bicubic_plane;

// The upscalers' kernel, one plane from its padded plane, ratios rx and ry:
// the plain reference fits each cell's coefficients into `coefficients` (16
// floats), which the fast forms do not read.
void bicubic_upscale_plain(const float *padded_plane, uint16_t sw, uint16_t sh, float *dst,
                           uint16_t dw, uint16_t dh, float rx, float ry, float *coefficients);
extern kernel::family<decltype(&bicubic_upscale_plain)> bicubic_upscale;

}  // namespace zo
