// The dynamic curve and its level powers entry by entry, the plain references of their family.
#include "adaptation/gbce_dynamic_curve.h"

namespace zo {

void gbce_level_powers_plain(const double *x, int32_t n, double p, double *out) {
    for (int32_t i = 0; i < n; ++i) out[i] = gbce_level_power(x[i], p);
}

void gbce_dynamic_curve_plain(const gbce_dynamic_curve &c,
                              std::span<float, gbce_table_size> tone_map) {
    const gbce_curve_terms t(c);
    for (uint32_t i = 1; i < gbce_table_size; ++i) {
        const double x = static_cast<double>(i) / (gbce_table_size - 1);
        tone_map[i] = static_cast<float>(t.output(gbce_curve_power(x, c.inverse_exponent)) / x);
    }
}

}  // namespace zo
