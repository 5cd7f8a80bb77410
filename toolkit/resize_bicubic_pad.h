// The padded plane of the bicubic resamplers for any source element type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo::bicubic {

// P(r, c) of a padded plane (W + 3 columns).
struct padded {
    float *p;
    size_t stride;
    float &operator()(size_t r, size_t c) const { return p[r * stride + c]; }
};

inline size_t padded_size(uint32_t w, uint32_t h) {
    return size_t(w + 3) * size_t(h + 3);
}

// Each border value continues the line through its two inner neighbours; a
// corner is the mean of its vertical and horizontal continuation.
template <typename T>
void pad(const T *src, float *out, uint32_t w, uint32_t h, float scale) {
    const padded P{out, size_t(w) + 3};
    for (uint32_t y = 0; y < h; ++y) {
        const size_t r = y + 1;
        for (uint32_t x = 0; x < w; ++x) P(r, x + 1) = float(src[size_t(y) * w + x]) * scale;
        P(r, 0) = 2 * P(r, 1) - P(r, 2);
        P(r, w + 1) = 2 * P(r, w) - P(r, w - 1);
        P(r, w + 2) = 2 * P(r, w + 1) - P(r, w);
    }
    for (size_t c = 1; c <= w; ++c) P(0, c) = 2 * P(1, c) - P(2, c);
    P(0, 0) = ((2 * P(1, 0) - P(2, 0)) + (2 * P(0, 1) - P(0, 2))) / 2;
    P(0, w + 1) = ((2 * P(1, w + 1) - P(2, w + 1)) + (2 * P(0, w) - P(0, w - 1))) / 2;
    P(0, w + 2) = ((2 * P(1, w + 2) - P(2, w + 2)) + (2 * P(0, w + 1) - P(0, w))) / 2;
    for (size_t c = 1; c <= w; ++c) {
        P(h + 1, c) = 2 * P(h, c) - P(h - 1, c);
        P(h + 2, c) = 2 * P(h + 1, c) - P(h, c);
    }
    auto corner = [&](size_t r, size_t c) {
        const float vertical = 2 * P(r - 1, c) - P(r - 2, c);
        const float horizontal = c == 0 ? 2 * P(r, 1) - P(r, 2) : 2 * P(r, c - 1) - P(r, c - 2);
        P(r, c) = (vertical + horizontal) / 2;
    };
    corner(h + 1, 0);
    corner(h + 2, 0);
    corner(h + 1, w + 1);
    corner(h + 1, w + 2);
    corner(h + 2, w + 1);
    corner(h + 2, w + 2);
}

}  // namespace zo::bicubic
