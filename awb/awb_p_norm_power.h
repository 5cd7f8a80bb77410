// The p-norm's per-cell power: (level · response)^p in double, where level is
// an 8-bit channel level and response the cell's filter response taken as
// unsigned. The plain form calls pow for every term. The fast form gives the
// same bits without it for the exponents 1 and 2. Their product x is an
// integer below 2^40: x itself is exact, and x · x is the correctly rounded
// square, exact up to 2^53 (responses of most cameras' filters stay below
// that), and whose rounding error Dekker's split gives exactly above it. pow is accurate
// to well under 0.5625 of a unit in the last place (0.52 or better in the C
// libraries that matter, which share one implementation), so wherever the
// exact square lies more than 1/16 of a unit from a rounding midpoint, pow
// returns that same correctly rounded value. The few squares nearer a
// midpoint or next to a power of two, and the other exponents, still go to
// pow.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace zo {

namespace p_norm_detail {

// pow itself, wherever the exponent is known: compilers turn pow(v, 2.0) into
// v * v, which rounds ties to even where pow need not, so the call must not
// see its exponent.
inline double pow_of(double v, double p) {
    volatile double exponent = p;
    return std::pow(v, exponent);
}

}  // namespace p_norm_detail

inline double awb_p_norm_power_plain(uint32_t level, uint32_t response, uint32_t p) {
    const double v = double(level) * double(response);
    return p == 0 ? 1.0 : p_norm_detail::pow_of(v, static_cast<double>(p));
}

// The largest x whose square, at most 2^53, a double holds exactly: the
// exact case of the test below, known without it.
inline constexpr uint64_t exact_square_limit = 94906265;

// The square of x < 2^40 into out when pow's square must be the same double.
inline bool square_like_pow(uint64_t x, double &out) {
    constexpr uint64_t low_bits = (uint64_t{1} << 20) - 1;
    constexpr uint64_t exponent_bits = 0x7ff0000000000000u, fraction_bits = 0x000fffffffffffffu;
    const double v = static_cast<double>(static_cast<int64_t>(x));
    const double square = v * v;
    out = square;
    if (x <= exact_square_limit) return true;
    // Halves of at most 20 significant bits: every product and partial sum
    // below is exact.
    const double high = static_cast<double>(static_cast<int64_t>(x & ~low_bits));
    const double low = static_cast<double>(static_cast<int64_t>(x & low_bits));
    const double error = ((high * high - square) + 2.0 * high * low) + low * low;
    const uint64_t b = std::bit_cast<uint64_t>(square);
    const double unit = std::bit_cast<double>(b & exponent_bits) * 0x1p-52;
    // One test of the three, without a branch for each.
    const bool exact = error == 0.0, inside = std::fabs(error) < 0.4375 * unit;
    return exact | (((b & fraction_bits) != 0) & inside);
}

inline double awb_p_norm_power_fast(uint32_t level, uint32_t response, uint32_t p) {
    const uint64_t x = uint64_t{level} * response;
    if (p == 1) return static_cast<double>(static_cast<int64_t>(x));
    double square;
    if (p == 2 && square_like_pow(x, square)) return square;
    return awb_p_norm_power_plain(level, response, p);
}

}  // namespace zo
