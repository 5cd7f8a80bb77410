// The dynamic tone map's curve entry by entry, as a plain reference and a
// fast form that gives the same bits. The power M = x^(1/X) and the
// shoulder's logarithm are taken in double from the series the GTM powers use
// (gtm_power_kernel.h): the power within about 1e-11 of the exact one,
// relatively, the logarithm within about 1e-12 (a logarithm near 0
// relatively too), far below the float each entry is rounded to. Exponents
// beyond +-16 or not finite take std::pow, and shoulder arguments that are
// not positive, normal and finite take std::log, in both forms.
#pragma once

#include <cstdint>
#include <limits>

#include <span>

#include "adaptation/gbce_config.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// What the shoulder's solve leaves of the curve above the knee k.
enum class gbce_curve_form : uint8_t {
    power,        // y = M (the solve failed)
    gain,         // y = v M everywhere
    brightening,  // y = v M up to k, then 1 + v (k + w) ln((M + w) / (1 + w))
    darkening,    // y = v M up to k, then 1 + v (q - k) ln((q - 1) / (q - M))
};

struct gbce_dynamic_curve {
    gbce_curve_form form = gbce_curve_form::power;
    double inverse_exponent = 1.0;  // 1 / X
    double gain = 1.0;              // v
    double knee = 1.0;              // k = Y / v
    double parameter = 0.0;         // w or q
};

// Whether ln z takes the series: z positive, normal and finite.
inline bool gbce_series_log_takes(double z) {
    return z >= std::numeric_limits<double>::min() && z < std::numeric_limits<double>::infinity();
}

// M = x^e for x in 1/2047..1 as both forms take it, and ln z.
double gbce_curve_power(double x, double e);
double gbce_curve_log(double z);

// The terms of the curve that every entry shares, taken once.
struct gbce_curve_terms {
    gbce_curve_form form;
    double gain, knee;
    // The shoulder's argument is (M + offset) / divisor when brightening
    // (w, 1 + w), numerator / (parameter - M) when darkening (q - 1, q).
    double offset = 0.0, divisor = 1.0, numerator = 0.0, parameter = 0.0;
    double scale = 0.0;  // v (k + w) or v (q - k)

    explicit gbce_curve_terms(const gbce_dynamic_curve &c)
        : form(c.form), gain(c.gain), knee(c.knee), parameter(c.parameter) {
        if (form == gbce_curve_form::brightening) {
            offset = c.parameter;
            divisor = 1 + c.parameter;
            scale = c.gain * (c.knee + c.parameter);
        } else if (form == gbce_curve_form::darkening) {
            numerator = c.parameter - 1;
            scale = c.gain * (c.parameter - c.knee);
        }
    }

    bool shoulder() const {
        return form == gbce_curve_form::brightening || form == gbce_curve_form::darkening;
    }

    double argument(double m) const {
        return form == gbce_curve_form::brightening ? (m + offset) / divisor
                                                    : numerator / (parameter - m);
    }

    // y of M.
    double output(double m) const {
        if (form == gbce_curve_form::power) return m;
        if (form == gbce_curve_form::gain || m <= knee) return gain * m;
        return 1 + scale * gbce_curve_log(argument(m));
    }
};

// The merged mean's levels under the compression power, out[i] = x[i]^p:
// x^1 = x exactly, levels that are positive, normal and finite from the
// series (exponents within +-16), the rest from std::pow.
double gbce_level_power(double x, double p);
void gbce_level_powers_plain(const double *x, int32_t n, double p, double *out);
void gbce_level_powers_fast(const double *x, int32_t n, double p, double *out);

// The form the kernels run.
extern kernel::family<decltype(&gbce_level_powers_plain)> gbce_level_powers;

// tone_map[i] = y(M(x)) / x for x = i / 2047, i = 1..2047; entry 0 is left.
void gbce_dynamic_curve_plain(const gbce_dynamic_curve &c,
                              std::span<float, gbce_table_size> tone_map);
void gbce_dynamic_curve_fast(const gbce_dynamic_curve &c,
                             std::span<float, gbce_table_size> tone_map);

// The form the kernels run.
extern kernel::family<decltype(&gbce_dynamic_curve_plain)> gbce_fill_dynamic_curve;

}  // namespace zo
