// The fast form of the area downscalers' sums. Column spans and weights are
// found once per call instead of once per output row, and the rows of a band
// of output rows are read once each, every output of the band adding that
// row's part to its own sum: each sum still adds its terms row by row, left to
// right, with the reference's weights, so the bits are the same, while the
// sums of a band run independently.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/resize_area_span.h"

namespace zo::fast {

template <typename T, typename Store>
void area_downscale(const T *in, uint16_t *out, size_t stride, const area::window &win, uint16_t dw,
                    uint16_t dh, float sx, float sy, float inv_area, Store store) {
    constexpr uint32_t kStrip = 256;
    std::array<area::span, kStrip> cols;
    std::array<float, kStrip> sums;
    for (uint32_t l0 = 0; l0 < dw; l0 += kStrip) {
        const uint32_t count = std::min<uint32_t>(kStrip, dw - l0);
        float left = l0 == 0 ? 0.0f : std::min(sx * float(l0), float(win.w));
        for (uint32_t l = 0; l < count; ++l) {
            const float right = std::min(sx * float(l0 + l + 1), float(win.w));
            cols[l] = area::span_of(left, right, win.w);
            left = right;
        }
        float top = 0.0f;
        for (uint32_t j = 1; j <= dh; ++j) {
            const float bottom = std::min(sy * float(j), float(win.h));
            const area::span rows = area::span_of(top, bottom, win.h);
            std::fill_n(sums.begin(), count, 0.0f);
            for (size_t y = rows.first; y <= rows.last; ++y) {
                const T *row = in + (win.y0 + y) * stride + win.x0;
                const float wy = area::weight(rows, y);
                for (uint32_t l = 0; l < count; ++l) {
                    const area::span &c = cols[l];
                    float s = sums[l];
                    s += wy * c.first_weight * float(row[c.first]);
                    for (size_t x = c.first + 1; x < c.last; ++x) s += wy * 1.0f * float(row[x]);
                    if (c.last > c.first) s += wy * c.last_weight * float(row[c.last]);
                    sums[l] = s;
                }
            }
            uint16_t *o = out + size_t(j - 1) * dw + l0;
            for (uint32_t l = 0; l < count; ++l) o[l] = store(sums[l] * inv_area);
            top = bottom;
        }
    }
}

}  // namespace zo::fast
