// Narrowing of wide intermediate values into the state's 32-bit fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zo {

inline int32_t saturate_i32(int64_t v) {
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v > hi ? hi : v < lo ? lo : v);
}

// long long where it is not the type of int64_t (std::llabs results).
template <typename T>
requires(std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>) inline int32_t
    saturate_i32(T v) {
    return saturate_i32(static_cast<int64_t>(v));
}

// Truncated toward zero; NaN gives 0.
inline int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// An exposure that steps by its rounding alone (a microsecond or two either
// way while AE holds) moves every focus value by a few hundredths of a
// percent, far below any region's noise.
inline constexpr double af_exposure_rounding = 0.002;

// A focus value brought to another exposure by the ratio `scale` (reference
// over the frame's own); a scale of 0 or 1 leaves it as measured.
inline int32_t at_exposure(int32_t v, double scale) {
    return scale == 0.0 || scale == 1.0 ? v : saturate_i32(v * scale);
}

}  // namespace zo
