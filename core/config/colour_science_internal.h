// Helpers shared by the colour-science and characterization sources: float to
// integer conversions that never leave the target range (a NaN or an
// out-of-range float cast to an integer is undefined).
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "toolkit/saturating_cast.h"

namespace zo {

// One of Robertson's isotemperature lines in the CIE 1960 uv plane.
struct isotemperature_row {
    float mired;
    float u;  // uv of the Planckian locus at this mired
    float v;
    float t;     // slope of the line
    float norm;  // 1 / sqrt(1 + t^2)
};

// The 31 lines from 0 to 600 mired, hottest first.
std::span<const isotemperature_row> robertson_table();

// Truncates towards zero; NaN and negatives give 0.
inline uint32_t truncate_to_u32(float v) {
    return saturating_trunc<uint32_t>(v);
}

// Truncates towards zero; NaN gives 0.
inline int32_t truncate_to_i32(float v) {
    return saturating_trunc<int32_t>(v);
}

// Rounds half away from zero; NaN gives 0.
inline int32_t round_to_i32(float v) {
    return truncate_to_i32(v + (v < 0.0f ? -0.5f : 0.5f));
}

// floor() as an index; NaN gives 0.
inline int32_t floor_to_i32(float v) {
    return truncate_to_i32(std::floor(v));
}

}  // namespace zo
