// The p-norm's per-cell power (level · response)^p in double, where level is
// an 8-bit channel level and response the cell's filter response taken as
// unsigned. Their product x is an integer below 2^40, which a double holds
// exactly: the power 1 is x itself and the power 2 the correctly rounded
// square x · x, both the same in a lane as in a scalar; 0 gives 1 and the
// rarer exponents come from pow.
#pragma once

#include <cmath>
#include <cstdint>

namespace zo {

inline double awb_p_norm_power(uint32_t level, uint32_t response, uint32_t p) {
    const double x = static_cast<double>(uint64_t{level} * response);
    if (p == 1) return x;
    if (p == 2) return x * x;
    return p == 0 ? 1.0 : std::pow(x, static_cast<double>(p));
}

}  // namespace zo
