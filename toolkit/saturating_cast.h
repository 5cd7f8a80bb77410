// Float to integer conversion that saturates: a value outside the integer's
// range takes the nearer end of it and NaN gives 0, where a plain cast would be
// undefined. The fraction is truncated toward zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zo {

template <typename Int>
Int saturating_trunc(float v) {
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4);
    // The ends as floats: the largest 32-bit values round up to a power of
    // two, which no castable float reaches.
    constexpr float upper = static_cast<float>(std::numeric_limits<Int>::max());
    constexpr float lower = static_cast<float>(std::numeric_limits<Int>::min());
    if (std::isnan(v)) return 0;
    if (v >= upper) return std::numeric_limits<Int>::max();
    if (v <= lower) return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);
}

}  // namespace zo
