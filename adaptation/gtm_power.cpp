// The plain forms of the level powers: one level after the other.
#include <array>
#include <cmath>
#include <limits>

#include "adaptation/gtm_power_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// The weighted sum of power(i) over i < n in the eight running sums.
template <typename Power>
double chained_sum(const uint32_t *w, int32_t n, Power power) {
    std::array<double, 8> sums{};
    for (int32_t i = 0; i < n; ++i) {
        const double term = static_cast<double>(power(i));
        sums[static_cast<size_t>(i % 8)] += w ? static_cast<double>(w[i]) * term : term;
    }
    return gtm_power_detail::joined(sums);
}

}  // namespace

void gtm_powers_plain(const float *x, int32_t n, float p, float *out) {
    for (int32_t i = 0; i < n; ++i) out[i] = gtm_power(x[i], p);
}

double gtm_power_sum_plain(const float *x, const uint32_t *w, int32_t n, float p) {
    return chained_sum(w, n, [&](int32_t i) { return gtm_power(x[i], p); });
}

void gtm_level_logs_plain(const float *x, int32_t n, double *t) {
    for (int32_t i = 0; i < n; ++i)
        t[i] = gtm_power_ordinary(x[i], 1.0f) ? gtm_level_log2(x[i])
                                              : std::numeric_limits<double>::quiet_NaN();
}

double gtm_log_power_sum_plain(const float *x, const double *t, const uint32_t *w, int32_t n,
                               float p) {
    return chained_sum(
        w, n, [&](int32_t i) { return gtm_power_from_log2(gtm_level_of(x, t, i), t[i], p); });
}

void gtm_power_moments_plain(const uint32_t *bins, uint32_t end, double top, double e1, double e2,
                             double *low, double *high) {
    std::array<double, 8> lows{}, highs{};
    const bool series = gtm_moments_in_series(top, e1, e2);
    for (uint32_t j = 1; j < end; ++j) {
        // An empty bin adds +0 to a sum of finite terms that are not
        // negative: nothing.
        if (series && bins[j] == 0) continue;
        const double x = j / top, h = bins[j];
        const size_t k = (j - 1) % 8;
        lows[k] += h * (series ? gtm_moment_power(x, e1) : std::pow(x, e1));
        highs[k] += h * (series ? gtm_moment_power(x, e2) : std::pow(x, e2));
    }
    *low = gtm_power_detail::joined(lows);
    *high = gtm_power_detail::joined(highs);
}

}  // namespace zo
