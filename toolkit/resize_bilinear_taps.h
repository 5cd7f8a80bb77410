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
