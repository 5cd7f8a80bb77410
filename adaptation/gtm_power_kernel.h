// Powers of levels, x^p, for the tone curve and the gamma estimate, computed
// so that lanes of levels can take them at once: 2^(p log2 x) in double,
// with the logarithm from its atanh series around the level's mantissa and
// the exponential from its Taylor series after removing the nearest whole
// power of two, then rounded once to float.
//
// Accuracy: before the final rounding the double result is within 1e-11 of
// the exact power, relatively (9e-12 the largest seen over 20 million levels
// and exponents from 0.05 to 20), so the float it rounds to is the correctly
// rounded power except where the exact one lies that close to a midpoint
// between two floats (21 of those 20 million); it is never more than one
// float step from std::pow, which itself rounds about 1 in 1 700 of them the
// other way.
//
// x^0 = 1 and 1^p = 1 exactly, and x^1 = x, since any float lies far from
// the midpoints around itself.
//
// Levels that are not positive and finite (0, negatives, NaN, infinities),
// and exponents that are not finite, go to std::pow in every form.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace gtm_power_detail {

inline constexpr double ln2 = 0x1.62e42fefa39efp-1;
// A float mantissa above this is halved, so that the series sees at most
// |s| = 0.172.
inline constexpr float sqrt2 = 1.41421354f;
inline constexpr float smallest_normal = 0x1p-126f;
// Beyond +-200 the float result is 0 or infinity whatever the exact power.
inline constexpr double exponent_limit = 200.0;
// Adding this rounds a double below 2^51 to an integer, which its low bits
// then hold.
inline constexpr double round_shift = 0x1.8p52;

// log2 m = s (c0 + c1 z + ... + c6 z^6), s = (m - 1) / (m + 1), z = s^2:
// the series of 2 atanh(s) / ln 2. Its first dropped term is below 1e-12 of
// the sum for |s| <= 0.172.
inline constexpr int log_terms = 7;
inline constexpr std::array<double, log_terms> log_coefficients = [] {
    std::array<double, log_terms> c{};
    for (int k = 0; k < log_terms; ++k) c[k] = 2.0 / (static_cast<double>(2 * k + 1) * ln2);
    return c;
}();

// e^r = d0 + d1 r + ... + d10 r^10, d_k = 1 / k!, for |r| <= ln 2 / 2; the
// first dropped term is below 3e-13.
inline constexpr int exp_terms = 11;
inline constexpr std::array<double, exp_terms> exp_coefficients = [] {
    std::array<double, exp_terms> d{};
    double f = 1.0;
    for (int k = 0; k < exp_terms; ++k) {
        if (k > 1) f *= static_cast<double>(k);
        d[k] = 1.0 / f;
    }
    return d;
}();

// Both series in pairs of terms joined by powers of the variable (Estrin's
// scheme: a short chain of dependent steps), for a double or for lanes of
// them alike, so that every form rounds the same steps.
template <typename D>
[[gnu::always_inline]] inline void log_series(const D &s, D &out) {
    const auto &c = log_coefficients;
    const D z = s * s;
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const D low = (c[0] + c[1] * z) + (c[2] + c[3] * z) * z2;
    const D high = (c[4] + c[5] * z) + c[6] * z2;
    out = s * (low + high * z4);
}

template <typename D>
[[gnu::always_inline]] inline void exp_series(const D &r, D &out) {
    const auto &d = exp_coefficients;
    const D r2 = r * r;
    const D r4 = r2 * r2;
    const D r8 = r4 * r4;
    const D low = (d[0] + d[1] * r) + (d[2] + d[3] * r) * r2;
    const D middle = (d[4] + d[5] * r) + (d[6] + d[7] * r) * r2;
    const D high = (d[8] + d[9] * r) + d[10] * r2;
    out = (low + middle * r4) + high * r8;
}

// The bits of `from` as `to`: std::bit_cast would return lanes by value.
template <typename To, typename From>
[[gnu::always_inline]] inline void same_bits(const From &from, To &to) {
    static_assert(sizeof(To) == sizeof(From));
    std::memcpy(&to, &from, sizeof to);
}

// 2^y before its rounding to float, for a double or lanes of them (bits:
// integers of their size).
template <typename D, typename Bits>
[[gnu::always_inline]] inline void exp2_scaled(const D &power_of_two, D &out) {
    D y = power_of_two < -exponent_limit ? -exponent_limit : power_of_two;
    y = y > exponent_limit ? exponent_limit : y;
    const D k = y + round_shift;
    const D n = k - round_shift;
    const D r = (y - n) * ln2;
    D q;
    exp_series(r, q);
    // The low bits of k hold n: with the bias they are 2^n's exponent field.
    Bits bits;
    same_bits(k, bits);
    D scale;
    same_bits((bits + 1023) << 52, scale);
    out = q * scale;
}

// The eight running sums joined pairwise: sum c with sum c + 4, then the
// first of those with the third and the second with the fourth, then the two.
inline double joined(const std::array<double, 8> &sums) {
    std::array<double, 4> pairs;
    for (size_t c = 0; c < 4; ++c) pairs[c] = sums[c] + sums[c + 4];
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
}

// Powers of histogram levels j / top, kept in double: the series' logarithm
// of a positive normal double, for one or lanes of them (bits: unsigned
// integers of their size).
inline constexpr double double_sqrt2 = sqrt2;
template <typename D, typename Bits>
[[gnu::always_inline]] inline void double_level_log2(const D &x, D &out) {
    Bits bits;
    same_bits(x, bits);
    D m, e;
    same_bits((bits & 0xfffffffffffffull) | 0x3ff0000000000000ull, m);
    // The exponent field as the low bits of 2^52, which then leaves it exactly.
    same_bits((bits >> 52) | 0x4330000000000000ull, e);
    e = e - (0x1p52 + 1023.0);
    const auto halve = m > double_sqrt2;
    m = halve ? m * 0.5 : m;
    e = halve ? e + 1.0 : e;
    const D s = (m - 1.0) / (m + 1.0);
    D series;
    log_series(s, series);
    out = e + series;
}

// Histograms and exponents that the series takes: with levels from
// 1 / 4095 up, p log2 x stays within the exponential's +-200.
inline constexpr double moment_exponent_limit = 16.0;
inline constexpr double moment_top_limit = 4095.0;

}  // namespace gtm_power_detail

// Whether x^p takes the series: x positive and finite, p finite.
inline bool gtm_power_ordinary(float x, float p) {
    return x > 0.0f && x < std::numeric_limits<float>::infinity() && std::isfinite(p);
}

// log2 x of an ordinary level.
inline double gtm_level_log2(float x) {
    using namespace gtm_power_detail;
    // A subnormal level is scaled into the normal range, exactly.
    const bool tiny = x < smallest_normal;
    const float xs = tiny ? x * 0x1p24f : x;
    const uint32_t u = std::bit_cast<uint32_t>(xs);
    int32_t e = static_cast<int32_t>(u >> 23) - 127 + (tiny ? -24 : 0);
    float m = std::bit_cast<float>((u & 0x7fffffu) | 0x3f800000u);
    if (m > sqrt2) {
        m *= 0.5f;
        e += 1;
    }
    const double md = m;
    const double s = (md - 1.0) / (md + 1.0);
    double series;
    log_series(s, series);
    return static_cast<double>(e) + series;
}

// 2^(p t) rounded to float, t the log2 of an ordinary level.
inline float gtm_power_of_log2(double t, float p) {
    using namespace gtm_power_detail;
    double power;
    exp2_scaled<double, uint64_t>(static_cast<double>(p) * t, power);
    return static_cast<float>(power);
}

// x^p, one level at a time: the plain form.
inline float gtm_power(float x, float p) {
    if (!gtm_power_ordinary(x, p)) return std::pow(x, p);
    return gtm_power_of_log2(gtm_level_log2(x), p);
}

// gtm_power(x, p) from t, the level's gtm_level_log2 where it is ordinary
// and NaN elsewhere.
inline float gtm_power_from_log2(float x, double t, float p) {
    if (std::isnan(t) || !std::isfinite(p)) return std::pow(x, p);
    return gtm_power_of_log2(t, p);
}

// Level i of a power sum from logarithms: x[i], or 2^t[i] without x.
inline float gtm_level_of(const float *x, const double *t, int32_t i) {
    return x ? x[i] : gtm_power_of_log2(t[i], 1.0f);
}

// out[i] = gtm_power(x[i], p); out may be x.
void gtm_powers_plain(const float *x, int32_t n, float p, float *out);
void gtm_powers_fast(const float *x, int32_t n, float p, float *out);

// The sum over i < n of w[i] x[i]^p (w NULL: weights of 1), each power
// rounded to float as gtm_power gives it, then taken as a double. The terms
// go into eight running sums, term i into sum i mod 8, which are then joined
// pairwise: sum c with sum c + 4, then the first of those with the third and
// the second with the fourth, then the two.
double gtm_power_sum_plain(const float *x, const uint32_t *w, int32_t n, float p);
double gtm_power_sum_fast(const float *x, const uint32_t *w, int32_t n, float p);

// The logarithms that every power of the levels shares, taken once: t[i] is
// gtm_level_log2(x[i]) where x[i] is ordinary, NaN elsewhere.
void gtm_level_logs_plain(const float *x, int32_t n, double *t);
void gtm_level_logs_fast(const float *x, int32_t n, double *t);

// gtm_power_sum from the levels and the logarithms they gave: the same terms
// in the same order, so the same bits. x may be NULL where every level was
// ordinary: each is then 2^t, which gives it back exactly.
double gtm_log_power_sum_plain(const float *x, const double *t, const uint32_t *w, int32_t n,
                               float p);
double gtm_log_power_sum_fast(const float *x, const double *t, const uint32_t *w, int32_t n,
                              float p);

// gtm_log_power_sum(NULL, t, NULL, n, p) for t[i] = logs[index[i]] (the
// logarithms of ordinary levels, each index below `distinct`): levels that
// repeat given as a table of their distinct logarithms and each level's
// entry in it. Each distinct power is taken once, into `powers` (room for
// `distinct`), and the terms are added in the same order into the same
// running sums, so the same bits as the plain sum over the t[i].
double gtm_indexed_log_power_sum_fast(const double *logs, int32_t distinct, const uint16_t *index,
                                      int32_t n, float p, float *powers);

// The power moments of a histogram's levels x_j = j / top over the bins
// 0 < j < end: low = sum bins[j] x_j^e1, high = sum bins[j] x_j^e2. Each
// power is 2^(e log2 x_j) from the same series as the level powers, kept in
// double (within about 1e-11 of the exact power, relatively); term j goes
// into running sum (j - 1) mod 8, joined as the power sums are. Exponents
// beyond +-16 or not finite, and tops beyond 4095, take std::pow (then no
// bin is skipped: a power may be infinite). end <= top.
void gtm_power_moments_plain(const uint32_t *bins, uint32_t end, double top, double e1, double e2,
                             double *low, double *high);
void gtm_power_moments_fast(const uint32_t *bins, uint32_t end, double top, double e1, double e2,
                            double *low, double *high);

// Whether the power moments of e1 and e2 over levels j / top take the series.
inline bool gtm_moments_in_series(double top, double e1, double e2) {
    using namespace gtm_power_detail;
    return top <= moment_top_limit && std::fabs(e1) <= moment_exponent_limit &&
           std::fabs(e2) <= moment_exponent_limit;
}

// x^e of a histogram level x = j / top as the power moments take it.
inline double gtm_moment_power(double x, double e) {
    using namespace gtm_power_detail;
    double t, power;
    double_level_log2<double, uint64_t>(x, t);
    exp2_scaled<double, uint64_t>(e * t, power);
    return power;
}

// The dispatch table's entries: each runs its chosen form.
extern kernel::family<decltype(&gtm_powers_plain)> gtm_powers;
extern kernel::family<decltype(&gtm_power_sum_plain)> gtm_power_sum;
extern kernel::family<decltype(&gtm_level_logs_plain)> gtm_level_logs;
extern kernel::family<decltype(&gtm_power_moments_plain)> gtm_power_moments;
extern kernel::family<decltype(&gtm_log_power_sum_plain)> gtm_log_power_sum;

}  // namespace zo
