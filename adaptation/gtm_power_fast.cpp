// The level powers sixteen levels at a time: each lane takes the plain form's
// operations in its order (the same constants, the same roundings, no fused
// multiply-add), so every power keeps its bits; lanes whose level or
// exponent is not ordinary take std::pow as the plain form does. The sums
// keep the plain form's eight running sums, one per lane.
#include <cstring>

#include "adaptation/gtm_power_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// Four levels a group, four groups a step: the float steps in 128-bit
// lanes and the double ones in 256-bit lanes, sizes that AVX2 takes whole.
constexpr int32_t lanes = 4, groups = 4, step = lanes * groups;
typedef float floats __attribute__((vector_size(4 * lanes)));
typedef int32_t ints __attribute__((vector_size(4 * lanes)));
typedef uint32_t words __attribute__((vector_size(4 * lanes)));
typedef double doubles __attribute__((vector_size(8 * lanes)));
typedef int64_t longs __attribute__((vector_size(8 * lanes)));

// gtm_level_log2(x) in every lane of a group where x is ordinary; the other
// lanes are marked in `unusual` and hold no logarithm.
ZO_KVO_KERNEL_BODY void logs_in_lanes(const float *from, doubles &t, ints &unusual) {
    using namespace gtm_power_detail;
    floats x;
    std::memcpy(&x, from, sizeof x);
    const floats inf = floats{} + std::numeric_limits<float>::infinity();
    unusual = ~((x > 0.0f) & (x < inf));
    const ints tiny = x < smallest_normal;
    const floats xs = tiny ? x * 0x1p24f : x;
    const ints u = (ints)xs;
    ints e = (u >> 23) - 127 + (tiny & -24);
    floats m = (floats)((u & 0x7fffff) | 0x3f800000);
    const ints halve = m > sqrt2;
    m = halve ? m * 0.5f : m;
    e = e - halve;
    const doubles md = __builtin_convertvector(m, doubles);
    const doubles s = (md - 1.0) / (md + 1.0);
    doubles series;
    log_series(s, series);
    t = __builtin_convertvector(e, doubles) + series;
}

// gtm_power_of_log2(t, p) in every lane; p is finite.
ZO_KVO_KERNEL_BODY void powers_of_logs(const doubles &t, float p, floats &out) {
    doubles power;
    gtm_power_detail::exp2_scaled<doubles, longs>(static_cast<double>(p) * t, power);
    out = __builtin_convertvector(power, floats);
}

// std::pow in the unusual lanes of the group of level `at`.
template <typename Level>
ZO_KVO_KERNEL_BODY void mend_unusual(int32_t at, Level level, float p, const ints &unusual,
                                     floats &out) {
    bool any = false;
    for (int32_t l = 0; l < lanes; ++l) any |= unusual[l] != 0;
    if (!any) return;
    for (int32_t l = 0; l < lanes; ++l)
        if (unusual[l]) out[l] = std::pow(level(at + l), p);
}

// The powers of a step's groups of levels, every lane mended; p is finite.
ZO_KVO_KERNEL_BODY void step_powers(const float *x, float p, floats (&f)[groups]) {
    ints unusual[groups];
#pragma GCC unroll 4
    for (int32_t j = 0; j < groups; ++j) {
        doubles t;
        logs_in_lanes(x + lanes * j, t, unusual[j]);
        powers_of_logs(t, p, f[j]);
    }
    const auto level = [x](int32_t i) { return x[i]; };
    for (int32_t j = 0; j < groups; ++j) mend_unusual(lanes * j, level, p, unusual[j], f[j]);
}

// The same from the levels' logarithms, NaN where a level is unusual (x
// NULL: 2^t).
ZO_KVO_KERNEL_BODY void step_powers_of_logs(const float *x, const double *t, float p,
                                            floats (&f)[groups]) {
    ints unusual[groups];
#pragma GCC unroll 4
    for (int32_t j = 0; j < groups; ++j) {
        doubles logs;
        std::memcpy(&logs, t + lanes * j, sizeof logs);
        unusual[j] = __builtin_convertvector(logs != logs, ints);
        powers_of_logs(logs, p, f[j]);
    }
    const auto level = [x, t](int32_t i) { return gtm_level_of(x, t, i); };
    for (int32_t j = 0; j < groups; ++j) mend_unusual(lanes * j, level, p, unusual[j], f[j]);
}

ZO_KVO_KERNEL_BODY void powers_body(const float *x, int32_t n, float p, float *out) {
    int32_t i = 0;
    if (std::isfinite(p)) {
        for (; i + step <= n; i += step) {
            floats f[groups];
            step_powers(x + i, p, f);
            std::memcpy(out + i, f, sizeof f);
        }
    }
    gtm_powers_plain(x + i, n - i, p, out + i);
}

ZO_KVO_KERNEL_BODY void level_logs_body(const float *x, int32_t n, double *t) {
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        doubles logs;
        ints unusual;
        logs_in_lanes(x + i, logs, unusual);
        const doubles nan = doubles{} + std::numeric_limits<double>::quiet_NaN();
        logs = __builtin_convertvector(unusual, longs) ? nan : logs;
        std::memcpy(t + i, &logs, sizeof logs);
    }
    gtm_level_logs_plain(x + i, n - i, t + i);
}

// The weighted sum of the powers that `powers(i, f)` gives a step at a time
// and `power(i)` one level at a time, in the plain form's running sums.
template <typename StepPowers, typename Power>
ZO_KVO_KERNEL_BODY double chained_sum(const uint32_t *w, int32_t n, bool in_lanes,
                                      StepPowers powers, Power power) {
    // Running sums 0..3 and 4..7.
    doubles sums[2] = {};
    int32_t i = 0;
    if (in_lanes) {
        for (; i + step <= n; i += step) {
            floats f[groups];
            powers(i, f);
            for (int32_t j = 0; j < groups; ++j) {
                doubles term = __builtin_convertvector(f[j], doubles);
                if (w) {
                    words weight;
                    std::memcpy(&weight, w + i + lanes * j, sizeof weight);
                    term = __builtin_convertvector(weight, doubles) * term;
                }
                sums[j % 2] += term;
            }
        }
    }
    std::array<double, 8> chain;
    for (int32_t c = 0; c < 8; ++c) chain[c] = sums[c / 4][c % 4];
    for (; i < n; ++i) {
        const double term = static_cast<double>(power(i));
        chain[i % 8] += w ? static_cast<double>(w[i]) * term : term;
    }
    return gtm_power_detail::joined(chain);
}

ZO_KVO_KERNEL_BODY double power_sum_body(const float *x, const uint32_t *w, int32_t n, float p) {
    return chained_sum(
        w, n, std::isfinite(p), [&](int32_t i, floats(&f)[groups]) { step_powers(x + i, p, f); },
        [&](int32_t i) { return gtm_power(x[i], p); });
}

ZO_KVO_KERNEL_BODY double log_power_sum_body(const float *x, const double *t, const uint32_t *w,
                                             int32_t n, float p) {
    return chained_sum(
        w, n, std::isfinite(p),
        [&](int32_t i, floats(&f)[groups]) { step_powers_of_logs(x ? x + i : x, t + i, p, f); },
        [&](int32_t i) { return gtm_power_from_log2(gtm_level_of(x, t, i), t[i], p); });
}

// The distinct powers first, as the sum from logarithms takes each; then
// each level's term from its entry, eight levels a step into the same
// running sums.
ZO_KVO_KERNEL_BODY double indexed_log_power_sum_body(const double *logs, int32_t distinct,
                                                     const uint16_t *index, int32_t n, float p,
                                                     float *powers) {
    int32_t u = 0;
    if (std::isfinite(p)) {
        for (; u + step <= distinct; u += step) {
            floats f[groups];
            step_powers_of_logs(nullptr, logs + u, p, f);
            std::memcpy(powers + u, f, sizeof f);
        }
    }
    for (; u < distinct; ++u)
        powers[u] = gtm_power_from_log2(gtm_level_of(nullptr, logs, u), logs[u], p);
    doubles sums[2] = {};
    int32_t i = 0;
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        for (int32_t half = 0; half < 2; ++half) {
            const uint16_t *at = index + i + lanes * half;
            doubles term;
            for (int32_t l = 0; l < lanes; ++l) term[l] = static_cast<double>(powers[at[l]]);
            sums[half] += term;
        }
    }
    std::array<double, 8> chain;
    for (int32_t c = 0; c < 8; ++c) chain[c] = sums[c / 4][c % 4];
    for (; i < n; ++i) chain[i % 8] += static_cast<double>(powers[index[i]]);
    return gtm_power_detail::joined(chain);
}

// Eight bins a step, their levels' logarithms shared by both moments.
ZO_KVO_KERNEL_BODY void power_moments_body(const uint32_t *bins, uint32_t end, double top,
                                           double e1, double e2, double *low, double *high) {
    using namespace gtm_power_detail;
    if (!gtm_moments_in_series(top, e1, e2)) {
        gtm_power_moments_plain(bins, end, top, e1, e2, low, high);
        return;
    }
    typedef uint64_t quads __attribute__((vector_size(8 * lanes)));
    doubles lows[2] = {}, highs[2] = {};
    const doubles first = {1.0, 2.0, 3.0, 4.0};
    uint32_t j = 1;
    for (; j + 8 <= end; j += 8) {
        for (int32_t half = 0; half < 2; ++half) {
            const uint32_t at = j + static_cast<uint32_t>(lanes * half);
            const doubles x = (first + static_cast<double>(at - 1)) / top;
            doubles t, p1, p2;
            double_level_log2<doubles, quads>(x, t);
            exp2_scaled<doubles, longs>(e1 * t, p1);
            exp2_scaled<doubles, longs>(e2 * t, p2);
            words counts;
            std::memcpy(&counts, bins + at, sizeof counts);
            const doubles h = __builtin_convertvector(counts, doubles);
            lows[half] += h * p1;
            highs[half] += h * p2;
        }
    }
    std::array<double, 8> low_sums, high_sums;
    for (int32_t c = 0; c < 8; ++c) {
        low_sums[c] = lows[c / 4][c % 4];
        high_sums[c] = highs[c / 4][c % 4];
    }
    for (; j < end; ++j) {
        if (bins[j] == 0) continue;
        const double x = j / top, h = bins[j];
        low_sums[(j - 1) % 8] += h * gtm_moment_power(x, e1);
        high_sums[(j - 1) % 8] += h * gtm_moment_power(x, e2);
    }
    *low = joined(low_sums);
    *high = joined(high_sums);
}

ZO_KVO_KERNEL_VARIANTS(void, power_moments,
                       (const uint32_t *bins, uint32_t end, double top, double e1, double e2,
                        double *low, double *high),
                       (bins, end, top, e1, e2, low, high))
ZO_KVO_KERNEL_VARIANTS(void, powers, (const float *x, int32_t n, float p, float *out),
                       (x, n, p, out))
ZO_KVO_KERNEL_VARIANTS(void, level_logs, (const float *x, int32_t n, double *t), (x, n, t))
ZO_KVO_KERNEL_VARIANTS(double, power_sum, (const float *x, const uint32_t *w, int32_t n, float p),
                       (x, w, n, p))
ZO_KVO_KERNEL_VARIANTS(double, log_power_sum,
                       (const float *x, const double *t, const uint32_t *w, int32_t n, float p),
                       (x, t, w, n, p))

ZO_KVO_KERNEL_VARIANTS(double, indexed_log_power_sum,
                       (const double *logs, int32_t distinct, const uint16_t *index, int32_t n,
                        float p, float *powers),
                       (logs, distinct, index, n, p, powers))

ZO_KVO_KERNEL_FAST_ENTRY(indexed_log_power_sum);
ZO_KVO_KERNEL_FAST_ENTRY(powers);
ZO_KVO_KERNEL_FAST_ENTRY(level_logs);
ZO_KVO_KERNEL_FAST_ENTRY(power_moments);
ZO_KVO_KERNEL_FAST_ENTRY(power_sum);
ZO_KVO_KERNEL_FAST_ENTRY(log_power_sum);

}  // namespace

double gtm_indexed_log_power_sum_fast(const double *logs, int32_t distinct, const uint16_t *index,
                                      int32_t n, float p, float *powers) {
    return ZO_KVO_KERNEL_CHOSEN(indexed_log_power_sum)(logs, distinct, index, n, p, powers);
}

void gtm_powers_fast(const float *x, int32_t n, float p, float *out) {
    ZO_KVO_KERNEL_CHOSEN(powers)(x, n, p, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_powers, gtm_powers_plain, gtm_powers_fast, gtm_powers_fast);

void gtm_level_logs_fast(const float *x, int32_t n, double *t) {
    ZO_KVO_KERNEL_CHOSEN(level_logs)(x, n, t);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_level_logs, gtm_level_logs_plain, gtm_level_logs_fast,
                          gtm_level_logs_fast);

void gtm_power_moments_fast(const uint32_t *bins, uint32_t end, double top, double e1, double e2,
                            double *low, double *high) {
    ZO_KVO_KERNEL_CHOSEN(power_moments)(bins, end, top, e1, e2, low, high);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_power_moments, gtm_power_moments_plain, gtm_power_moments_fast,
                          gtm_power_moments_fast);

double gtm_power_sum_fast(const float *x, const uint32_t *w, int32_t n, float p) {
    return ZO_KVO_KERNEL_CHOSEN(power_sum)(x, w, n, p);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_power_sum, gtm_power_sum_plain, gtm_power_sum_fast,
                          gtm_power_sum_fast);

double gtm_log_power_sum_fast(const float *x, const double *t, const uint32_t *w, int32_t n,
                              float p) {
    return ZO_KVO_KERNEL_CHOSEN(log_power_sum)(x, t, w, n, p);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_log_power_sum, gtm_log_power_sum_plain, gtm_log_power_sum_fast,
                          gtm_log_power_sum_fast);

}  // namespace zo
