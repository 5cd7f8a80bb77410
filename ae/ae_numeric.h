// Conversions the exposure computations share: float results into unsigned
// microseconds and totals that saturate instead of wrapping or invoking
// undefined behaviour, and the total gain of an exposure over its stages.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "toolkit/saturating_cast.h"
#include "zo_kvo.h"

namespace zo {

inline constexpr uint32_t max_gain_stages = 4;

// trunc(x), held to the u32 range; NaN gives 0.
inline uint32_t trunc_u32(float x) {
    return saturating_trunc<uint32_t>(x);
}

// trunc(0.5 + x), held to the u32 range.
inline uint32_t round_u32(float x) {
    return saturating_trunc<uint32_t>(0.5f + x);
}

inline uint32_t add_u32(uint32_t a, uint32_t b) {
    return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max()
                                                        : a + b;
}

inline uint32_t saturate_u32(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}

inline uint16_t saturate_u16(uint64_t v) {
    return static_cast<uint16_t>(std::min<uint64_t>(v, std::numeric_limits<uint16_t>::max()));
}

// The stages an exposure record can hold, whatever its count says.
inline uint32_t stage_count(const exposure_parameters &p) {
    return std::min(p.stage_count, max_gain_stages);
}

// Product of the first stage_count stage gains; 1.0 for no stages.
inline float exposure_total_gain(const exposure_parameters &p) {
    float g = 1.0f;
    for (uint32_t k = 0; k < stage_count(p); ++k) g *= p.stages[k].gain;
    return g;
}

// The same product with stage k's gain replaced.
inline float exposure_total_gain_with(const exposure_parameters &p, uint32_t k, float gain) {
    float g = 1.0f;
    for (uint32_t j = 0; j < stage_count(p); ++j) g *= j == k ? gain : p.stages[j].gain;
    return g;
}

// A usable divisor: positive and finite.
inline bool usable_divisor(float x) {
    return std::isfinite(x) && x > 0.0f;
}

// a / b truncated towards zero, as integer division gives it, from one double
// division: below 2^52 in magnitude a and its correctly rounded quotient lie
// less than 1 / (2b) apart from a / b, which keeps at least 1 / b from every
// integer it is not, so truncation gives the integer quotient. A 64-bit
// integer division costs several times as much and waits for the one before;
// the flicker detector divides every row of every profile. b > 0.
inline int64_t truncated_quotient(int64_t a, uint32_t b) {
    constexpr int64_t exact = int64_t{1} << 52;
    if (a >= exact || a <= -exact) return a / int64_t{b};
    return static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b));
}

}  // namespace zo
