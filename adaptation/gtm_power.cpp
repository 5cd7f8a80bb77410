// The plain forms of the level powers: one level after the other.
#include <array>

#include "adaptation/gtm_power_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

void gtm_powers_plain(const float *x, int32_t n, float p, float *out) {
    for (int32_t i = 0; i < n; ++i) out[i] = gtm_power(x[i], p);
}

double gtm_power_sum_plain(const float *x, const uint32_t *w, int32_t n, float p) {
    std::array<double, 8> sums{};
    for (int32_t i = 0; i < n; ++i) {
        const double term = static_cast<double>(gtm_power(x[i], p));
        sums[static_cast<size_t>(i % 8)] += w ? static_cast<double>(w[i]) * term : term;
    }
    std::array<double, 4> pairs;
    for (size_t c = 0; c < 4; ++c) pairs[c] = sums[c] + sums[c + 4];
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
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

}  // namespace zo
