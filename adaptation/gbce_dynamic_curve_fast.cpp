// The dynamic tone map's curve four entries a lane group: each lane takes the
// plain form's operations in its order (the same series, constants and
// roundings, no fused multiply-add), so every entry keeps its bits. Lanes
// whose shoulder argument the series does not take get std::log as the
// plain form does; exponents the series does not take run the plain form.
#include <cstring>

#include "adaptation/gbce_dynamic_curve.h"
#include "adaptation/gtm_power_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr int32_t lanes = 4;
typedef double doubles __attribute__((vector_size(8 * lanes)));
typedef int64_t longs __attribute__((vector_size(8 * lanes)));
typedef uint64_t quads __attribute__((vector_size(8 * lanes)));

// ln of every lane of z where the series takes it; `unusual` marks the rest,
// which hold no logarithm.
ZO_KVO_KERNEL_BODY void logs_in_lanes(const doubles &z, doubles &out, longs &unusual) {
    using namespace gtm_power_detail;
    const doubles smallest = doubles{} + std::numeric_limits<double>::min();
    const doubles inf = doubles{} + std::numeric_limits<double>::infinity();
    unusual = ~((z >= smallest) & (z < inf));
    doubles t;
    double_level_log2<doubles, quads>(z, t);
    out = ln2 * t;
}

// y of a group of lanes of M, as gbce_curve_terms::output gives each.
ZO_KVO_KERNEL_BODY void outputs_in_lanes(const gbce_curve_terms &t, const doubles &m, doubles &y) {
    if (t.form == gbce_curve_form::power) {
        y = m;
        return;
    }
    const doubles gained = t.gain * m;
    if (t.form == gbce_curve_form::gain) {
        y = gained;
        return;
    }
    const longs below = m <= t.knee;
    bool all_below = true;
    for (int32_t l = 0; l < lanes; ++l) all_below &= below[l] != 0;
    if (all_below) {
        y = gained;
        return;
    }
    const doubles z = t.form == gbce_curve_form::brightening ? (m + t.offset) / t.divisor
                                                             : t.numerator / (t.parameter - m);
    doubles logs;
    longs unusual;
    logs_in_lanes(z, logs, unusual);
    for (int32_t l = 0; l < lanes; ++l)
        if (unusual[l]) logs[l] = std::log(z[l]);
    const doubles shoulder = 1 + t.scale * logs;
    y = below ? gained : shoulder;
}

ZO_KVO_KERNEL_BODY void curve_body(const gbce_dynamic_curve &c, float *tone_map) {
    using namespace gtm_power_detail;
    if (!gtm_moments_in_series(1.0, c.inverse_exponent, c.inverse_exponent)) {
        gbce_dynamic_curve_plain(c, std::span<float, gbce_table_size>(tone_map, gbce_table_size));
        return;
    }
    const gbce_curve_terms t(c);
    const doubles offsets = {0.0, 1.0, 2.0, 3.0};
    constexpr double top = gbce_table_size - 1;
    uint32_t i = 1;
    // Two groups a step: each group's series is a long chain of dependent
    // steps, and a second one beside it fills the gaps.
    constexpr uint32_t groups = 2;
    for (; i + groups * lanes <= gbce_table_size; i += groups * lanes) {
        doubles x[groups], logs[groups], m[groups], y[groups];
        for (uint32_t g = 0; g < groups; ++g) {
            x[g] = (offsets + static_cast<double>(i + g * lanes)) / top;
            double_level_log2<doubles, quads>(x[g], logs[g]);
        }
        for (uint32_t g = 0; g < groups; ++g)
            exp2_scaled<doubles, longs>(c.inverse_exponent * logs[g], m[g]);
        for (uint32_t g = 0; g < groups; ++g) outputs_in_lanes(t, m[g], y[g]);
        for (uint32_t g = 0; g < groups; ++g) {
            const doubles ratio = y[g] / x[g];
            for (int32_t l = 0; l < lanes; ++l)
                tone_map[i + g * lanes + l] = static_cast<float>(ratio[l]);
        }
    }
    for (; i < gbce_table_size; ++i) {
        const double x = static_cast<double>(i) / top;
        tone_map[i] = static_cast<float>(t.output(gbce_curve_power(x, c.inverse_exponent)) / x);
    }
}

// The levels' powers a lane group at a time; levels the series does not
// take get std::pow, as in the plain form.
ZO_KVO_KERNEL_BODY void level_powers_body(const double *x, int32_t n, double p, double *out) {
    using namespace gtm_power_detail;
    int32_t i = 0;
    if (p != 1.0 && gtm_moments_in_series(1.0, p, p)) {
        const doubles smallest = doubles{} + std::numeric_limits<double>::min();
        const doubles inf = doubles{} + std::numeric_limits<double>::infinity();
        for (; i + lanes <= n; i += lanes) {
            doubles v, logs, powers;
            std::memcpy(&v, x + i, sizeof v);
            const longs unusual = ~((v >= smallest) & (v < inf));
            double_level_log2<doubles, quads>(v, logs);
            exp2_scaled<doubles, longs>(p * logs, powers);
            for (int32_t l = 0; l < lanes; ++l)
                if (unusual[l]) powers[l] = std::pow(v[l], p);
            std::memcpy(out + i, &powers, sizeof powers);
        }
    }
    gbce_level_powers_plain(x + i, n - i, p, out + i);
}

ZO_KVO_KERNEL_VARIANTS(void, curve, (const gbce_dynamic_curve &c, float *tone_map), (c, tone_map))
ZO_KVO_KERNEL_VARIANTS(void, level_powers, (const double *x, int32_t n, double p, double *out),
                       (x, n, p, out))

ZO_KVO_KERNEL_FAST_ENTRY(level_powers);
ZO_KVO_KERNEL_FAST_ENTRY(curve);

}  // namespace

void gbce_level_powers_fast(const double *x, int32_t n, double p, double *out) {
    ZO_KVO_KERNEL_CHOSEN(level_powers)(x, n, p, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gbce_level_powers, gbce_level_powers_plain, gbce_level_powers_fast,
                          gbce_level_powers_fast);

void gbce_dynamic_curve_fast(const gbce_dynamic_curve &c,
                             std::span<float, gbce_table_size> tone_map) {
    ZO_KVO_KERNEL_CHOSEN(curve)(c, tone_map.data());
}

ZO_KVO_KERNEL_TABLE_ENTRY(gbce_fill_dynamic_curve, gbce_dynamic_curve_plain,
                          gbce_dynamic_curve_fast, gbce_dynamic_curve_fast);

}  // namespace zo
