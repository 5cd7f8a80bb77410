// Positions and weights of the bilinear resizers, shared by the plain and the
// fast forms so that both take the same source pixels with the same weights.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zo::bilinear {

// Source index pair (k, k + 1) and far weight of a fixed-point position; a
// position on an exact pixel boundary puts the full weight on the far pixel, so
// the pair never passes the last source pixel.
struct tap {
    size_t k;
    uint32_t w1;
};

template <unsigned N>
inline tap tap_at(uint32_t p, int32_t size) {
    if (p == 0) return {0, 0};
    const uint32_t k = std::min<uint32_t>((p - 1) >> N, uint32_t(size - 2));
    return {k, std::min<uint32_t>(p - (k << N), 1u << N)};
}

// Element types with their fixed point (N fraction bits) and accumulator.
template <typename T>
struct fixed_point;
template <>
struct fixed_point<int32_t> {
    static constexpr unsigned N = 12;
    using acc = int64_t;
};
template <>
struct fixed_point<uint32_t> {
    static constexpr unsigned N = 12;
    using acc = uint64_t;
};
template <>
struct fixed_point<uint16_t> {
    static constexpr unsigned N = 8;
    using acc = uint32_t;
};
template <>
struct fixed_point<uint8_t> {
    static constexpr unsigned N = 8;
    using acc = uint32_t;
};

// Steps of a win_w x win_h window at (x0, y0) onto dst_w x dst_h outputs, and
// the spans that bound the taps: taps are taken in source coordinates, so
// they are bounded by the window's far edge plus its origin.
struct geometry {
    uint32_t step_x, step_y;
    int32_t span_x, span_y;
};

template <unsigned N>
inline geometry geometry_of(int32_t x0, int32_t y0, int32_t win_w, int32_t win_h, int32_t dst_w,
                            int32_t dst_h) {
    return {(uint32_t(win_w - 1) << N) / uint32_t(dst_w - 1),
            (uint32_t(win_h - 1) << N) / uint32_t(dst_h - 1), x0 + win_w, y0 + win_h};
}

// The float resizer's pair and fraction at output index i: the second index
// is the first plus 1 unless the first is already the last.
struct float_tap {
    uint32_t k, k1;
    float f;
};

inline float_tap float_tap_at(int32_t i, float ratio, uint32_t last) {
    const float p = float(i) * ratio;
    const uint32_t k = std::min<uint32_t>(uint16_t(p), last);
    return {k, std::min(k + 1, last), p - float(k)};
}

inline float float_ratio(int32_t src, int32_t dst) {
    return float((src - 1.0) / (dst - 1.0));
}

}  // namespace zo::bilinear
