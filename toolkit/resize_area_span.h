// Source spans of the area downscalers' output pixels, shared by the plain and
// the fast forms so that both weigh the same source pixels alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zo::area {

// The source span of one output pixel along one direction: its first and last
// source index and their weights.
struct span {
    size_t first, last;
    float first_weight, last_weight;
};

inline span span_of(float begin, float end, size_t size) {
    const float fb = std::floor(begin);
    const size_t first = std::min(size_t(fb), size - 1);
    const size_t last = std::min(std::max(size_t(std::ceil(end)), first + 1) - 1, size - 1);
    const float fe = std::floor(end);
    return {first, last, 1.0f - (begin - fb), end != fe ? end - fe : 1.0f};
}

// The first weight wins when the span is a single source pixel.
inline float weight(const span &s, size_t i) {
    if (i == s.first) return s.first_weight;
    return i == s.last ? s.last_weight : 1.0f;
}

struct window {
    size_t x0, y0, w, h;
};

}  // namespace zo::area
