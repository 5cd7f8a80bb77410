// The tone-map gain tables. The dynamic map is a plain gain v up to the
// level k = Y / v where the gained output meets the target mean, and above it
// a logarithmic shoulder that reaches 1 at full input; the shoulder's
// parameter is solved by Newton's method so that both parts meet.
#include <cmath>
#include <optional>

#include "adaptation/gbce_dynamic_curve.h"
#include "adaptation/gbce_steps.h"
#include "adaptation/gtm_power_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr int newton_steps = 11;
constexpr double newton_tolerance = 1e-6;
// Below this gain the shoulder has no solution worth having.
constexpr double min_shoulder_gain = 0.36;

// Newton's method on f from x0. Fails at a zero derivative, at the pole, at
// an undefined step or without converging.
template <typename F, typename D>
std::optional<double> solve(F f, D derivative, double x0, double pole) {
    double x = x0;
    for (int step = 0; step < newton_steps; ++step) {
        const double slope = derivative(x);
        if (slope == 0.0 || !std::isfinite(slope)) return std::nullopt;
        const double next = x - f(x) / slope;
        if (next == pole || !std::isfinite(next)) return std::nullopt;
        const bool converged = std::fabs(next - x) < newton_tolerance;
        x = next;
        if (converged) return x;
    }
    return std::nullopt;
}

// The curve above k, as a function of M in (k, 1], or nothing when the
// shoulder cannot be had (the output is then M itself).
struct shoulder {
    enum { none, brightening, darkening } kind = none;
    double parameter = 0.0;  // w or q
};

shoulder solve_shoulder(double k, double v, double y) {
    if (v >= 1.0) {
        const auto g = [&](double w) {
            return (k + w) * std::log((k + w) / (1 + w)) - (y - 1) / v;
        };
        const auto dg = [&](double w) {
            if (k + w == 0.0) return 0.0;
            return (std::log((k + w) / (1 + w)) * (1 + w) - (k - 1)) / (1 + w);
        };
        if (const auto w = solve(g, dg, 0.001, -1.0)) return {shoulder::brightening, *w};
        return {};
    }
    const auto h = [&](double q) { return (q - k) * std::log((q - k) / (q - 1)) - (1 - y) / v; };
    const auto dh = [&](double q) {
        if (q - k == 0.0) return 0.0;
        return (std::log((q - k) / (q - 1)) * (q - 1) + (k - 1)) / (q - 1);
    };
    if (const auto q = solve(h, dh, 1.001, 1.0)) return {shoulder::darkening, *q};
    return {};
}

}  // namespace

void gbce_dynamic_tone_map(float exponent, float gain, float target_mean,
                           std::span<float, gbce_table_size> tone_map) {
    const double v = gain, y = target_mean, k = y / v;
    const double inverse_exponent = 1.0 / exponent;
    const bool plain = v < min_shoulder_gain || std::fabs(v) <= 1e-4;
    const shoulder s = plain ? shoulder{} : solve_shoulder(k, v, y);
    gbce_dynamic_curve c;
    c.inverse_exponent = inverse_exponent;
    c.gain = v;
    c.knee = k;
    c.parameter = s.parameter;
    // A shoulder that failed leaves the power curve.
    c.form = plain                             ? gbce_curve_form::gain
             : s.kind == shoulder::brightening ? gbce_curve_form::brightening
             : s.kind == shoulder::darkening   ? gbce_curve_form::darkening
                                               : gbce_curve_form::power;
    gbce_fill_dynamic_curve(c, tone_map);
    tone_map[0] = tone_map[1];
}

double gbce_curve_power(double x, double e) {
    if (!gtm_moments_in_series(1.0, e, e)) return std::pow(x, e);
    return gtm_moment_power(x, e);
}

double gbce_curve_log(double z) {
    if (!gbce_series_log_takes(z)) return std::log(z);
    double t;
    gtm_power_detail::double_level_log2<double, uint64_t>(z, t);
    return gtm_power_detail::ln2 * t;
}

double gbce_level_power(double x, double p) {
    if (p == 1.0) return x;
    if (!gbce_series_log_takes(x) || !gtm_moments_in_series(1.0, p, p)) return std::pow(x, p);
    return gtm_moment_power(x, p);
}

void gbce_split_tone_map(std::span<const float, gbce_table_size> base_gamma,
                         std::span<float, gbce_table_size> gamma,
                         std::span<float, gbce_table_size> tone_map) {
    uint32_t v = 1;
    // The searched indices first, the divisions in a loop of their own that
    // the compiler runs in lanes (one at a time they cost most of the split);
    // the same operations on the same values.
    for (uint32_t i = 1; i < gbce_table_size; ++i) {
        while (v < gbce_table_size - 1 && base_gamma[v] < gamma[i] - 0.0005f) ++v;
        tone_map[i] = static_cast<float>(v);
        gamma[i] = base_gamma[i];
    }
    for (uint32_t i = 1; i < gbce_table_size; ++i)
        tone_map[i] = tone_map[i] / static_cast<float>(i);
    tone_map[0] = tone_map[1];
}

}  // namespace zo
