// The plain forms of the level powers: one level after the other.
#include <array>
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

void gtm_powers(const float *x, int32_t n, float p, float *out) {
    if (kernel::plain())
        gtm_powers_plain(x, n, p, out);
    else
        gtm_powers_fast(x, n, p, out);
}

double gtm_power_sum(const float *x, const uint32_t *w, int32_t n, float p) {
    return kernel::plain() ? gtm_power_sum_plain(x, w, n, p) : gtm_power_sum_fast(x, w, n, p);
}

void gtm_level_logs(const float *x, int32_t n, double *t) {
    if (kernel::plain())
        gtm_level_logs_plain(x, n, t);
    else
        gtm_level_logs_fast(x, n, t);
}

double gtm_log_power_sum(const float *x, const double *t, const uint32_t *w, int32_t n, float p) {
    return kernel::plain() ? gtm_log_power_sum_plain(x, t, w, n, p)
                           : gtm_log_power_sum_fast(x, t, w, n, p);
}

}  // namespace zo
