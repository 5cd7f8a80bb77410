#include "platform/zo_exc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t u16_max = 0xFFFFu;

// Every time is computed from the pixel count in double precision, so the
// forward and the inverse conversion agree on what a pair realises.
double pair_pixels(const sensor_descriptor *d, uint32_t coarse, uint32_t fine) {
    return static_cast<double>(coarse) * d->line_length_pixels + fine;
}

double rounded_us(const sensor_descriptor *d, double pixels) {
    return std::floor(pixels / d->pixel_clock_mhz + 0.5);
}

uint32_t pixels_to_us(const sensor_descriptor *d, double pixels) {
    const double us = rounded_us(d, pixels);
    return us >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(us);
}

// The time of `pixels` is at least 1 us and a 32-bit count of microseconds.
bool fits_in_us(const sensor_descriptor *d, double pixels) {
    const double us = rounded_us(d, pixels);
    return us >= 1.0 && us <= 4294967295.0;
}

bool usable_timing(const sensor_descriptor *d) {
    return zo::sensor_descriptor_usable(d);
}

struct code_range {
    uint32_t lo;
    uint32_t hi;
};

bool usable_stage(const cmc_gain_stage *s) {
    if (s == nullptr || s->code_min > s->code_max) return false;
    switch (s->conversion) {
        case cmc_gain_linear:
            return std::isfinite(s->gain_min) && std::isfinite(s->gain_step) && s->gain_step > 0.0f;
        case cmc_gain_ratio:
            return s->code_scale != 0;
        case cmc_gain_stepped: {
            if (s->steps == nullptr || s->num_steps <= s->code_max) return false;
            for (uint32_t c = s->code_min; c <= s->code_max; ++c) {
                if (!std::isfinite(s->steps[c])) return false;
                // The +1/-1 neighbours and the nearest search need a rising table.
                if (c > s->code_min && !(s->steps[c] > s->steps[c - 1])) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

// Only for a stage that passed usable_stage and a code inside its range.
float code_gain(const cmc_gain_stage *s, uint32_t code) {
    switch (s->conversion) {
        case cmc_gain_linear:
            return static_cast<float>(static_cast<double>(s->gain_min) +
                                      static_cast<double>(code) * s->gain_step);
        case cmc_gain_ratio:
            return static_cast<float>(static_cast<double>(code) / s->code_scale);
        default:
            return s->steps[code];
    }
}

// First guess of the nearest code; the caller checks its neighbours against
// the gains that the codes really realise in float.
uint32_t estimate_code(const cmc_gain_stage *s, double gain) {
    double c = 0.0;
    if (s->conversion == cmc_gain_linear) {
        c = (gain - s->gain_min) / s->gain_step;
    } else if (s->conversion == cmc_gain_ratio) {
        c = gain * s->code_scale;
    } else {
        const float *first = s->steps + s->code_min;
        const float *last = s->steps + s->code_max + 1;
        c = static_cast<double>(s->code_min + (std::lower_bound(first, last, gain) - first));
    }
    if (!(c > s->code_min)) return s->code_min;  // also NaN
    if (!(c < s->code_max)) return s->code_max;
    return static_cast<uint32_t>(std::floor(c + 0.5));
}

}  // namespace

namespace zo {

// A clock so fast that a whole line lasts under half a microsecond realises
// every time as 0 us, and one so slow that a line or a frame outlasts a 32-bit
// count of microseconds realises none that AE can carry: either descriptor is
// as unusable as one without a clock.
bool sensor_descriptor_usable(const sensor_descriptor *d) {
    if (d == nullptr || !std::isfinite(d->pixel_clock_mhz) || !(d->pixel_clock_mhz > 0.0f) ||
        d->line_length_pixels == 0) {
        return false;
    }
    const double line_pixels = d->line_length_pixels;
    const double frame_pixels = line_pixels * d->frame_length_lines;
    return fits_in_us(d, line_pixels) && fits_in_us(d, frame_pixels);
}

}  // namespace zo

extern "C" {

result_code zo_exc_exposure_time_to_sensor_units(const cmc_sensor_timing *timing,
                                                 const sensor_descriptor *descriptor,
                                                 uint32_t time_us, uint16_t *coarse,
                                                 uint16_t *fine) {
    if (coarse != nullptr) *coarse = 0;
    if (fine != nullptr) *fine = 0;
    if (coarse == nullptr || fine == nullptr || !usable_timing(descriptor)) {
        return result_bad_argument;
    }
    const sensor_descriptor *d = descriptor;
    const uint32_t line = d->line_length_pixels;
    const uint32_t fine_lo = d->fine_integration_min;
    const uint32_t fine_hi = std::max(
        fine_lo, line > d->fine_integration_margin ? line - d->fine_integration_margin : 0u);
    const uint32_t coarse_lo = d->coarse_integration_min;
    uint32_t coarse_hi = u16_max;
    if (timing != nullptr && timing->max_frame_length_lines != 0) {
        const uint32_t frame = timing->max_frame_length_lines;
        const uint32_t margin = d->coarse_integration_margin;
        coarse_hi = std::min(coarse_hi, frame > margin ? frame - margin : 0u);
    }
    coarse_hi = std::max(coarse_hi, coarse_lo);

    const double want = static_cast<double>(time_us) * d->pixel_clock_mhz;
    const double base = std::floor(want / line);
    uint32_t best_coarse = coarse_lo;
    uint32_t best_fine = fine_lo;
    double best_error = -1.0;
    // The nearest pair uses one of the lines around the wanted pixel count;
    // a fine range wider or narrower than a line moves it by at most one.
    for (int k = -1; k <= 1; ++k) {
        const double guess =
            std::clamp(base + k, static_cast<double>(coarse_lo), static_cast<double>(coarse_hi));
        const auto c = static_cast<uint32_t>(guess);
        const double rest = want - pair_pixels(d, c, 0);
        const double f = std::clamp(std::floor(rest + 0.5), static_cast<double>(fine_lo),
                                    static_cast<double>(fine_hi));
        const auto fi = static_cast<uint32_t>(f);
        const double error = std::fabs(pair_pixels(d, c, fi) - want);
        if (best_error < 0.0 || error < best_error) {
            best_error = error;
            best_coarse = c;
            best_fine = fi;
        }
    }
    *coarse = static_cast<uint16_t>(std::min(best_coarse, u16_max));
    *fine = static_cast<uint16_t>(std::min(best_fine, u16_max));
    return result_ok;
}

result_code zo_exc_sensor_units_to_exposure_time(const sensor_descriptor *descriptor,
                                                 uint16_t coarse, uint16_t fine,
                                                 uint32_t *time_us) {
    if (time_us != nullptr) *time_us = 0;
    if (time_us == nullptr || !usable_timing(descriptor)) return result_bad_argument;
    *time_us = pixels_to_us(descriptor, pair_pixels(descriptor, coarse, fine));
    return result_ok;
}

result_code zo_exc_gain_to_sensor_units(const cmc_gain_stage *stage, float gain, uint16_t *code) {
    if (code != nullptr) *code = 0;
    if (code == nullptr || !usable_stage(stage)) return result_bad_argument;
    if (!std::isfinite(gain)) {
        // Errors against an infinite gain all tie; NaN asks for nothing.
        *code = gain > 0.0f ? stage->code_max : stage->code_min;
        return result_ok;
    }
    const uint32_t guess = estimate_code(stage, gain);
    uint32_t best = guess;
    // Rounding of the guess and of the float gains can put the true nearest
    // code one step away; among equal errors the lower code wins.
    const uint32_t lo = guess > stage->code_min ? guess - 1 : guess;
    const uint32_t hi = guess < stage->code_max ? guess + 1 : guess;
    double best_error = -1.0;
    for (uint32_t c = lo; c <= hi; ++c) {
        const double error = std::fabs(static_cast<double>(code_gain(stage, c)) - gain);
        if (best_error < 0.0 || error < best_error) {
            best_error = error;
            best = c;
        }
    }
    *code = static_cast<uint16_t>(best);
    return result_ok;
}

result_code zo_exc_sensor_units_to_gain(const cmc_gain_stage *stage, uint16_t code, float *gain) {
    if (gain != nullptr) *gain = 1.0f;
    if (gain == nullptr || !usable_stage(stage)) return result_bad_argument;
    const uint32_t c = std::clamp<uint32_t>(code, stage->code_min, stage->code_max);
    *gain = code_gain(stage, c);
    return result_ok;
}

result_code zo_exc_get_gain_code(const cmc_gain_stage *stage, uint16_t code, int32_t step,
                                 uint16_t *neighbour) {
    if (neighbour != nullptr) *neighbour = code;
    if (neighbour == nullptr || !usable_stage(stage) || (step != 1 && step != -1)) {
        return result_bad_argument;
    }
    const int64_t next = static_cast<int64_t>(code) + step;
    *neighbour = static_cast<uint16_t>(std::clamp<int64_t>(next, stage->code_min, stage->code_max));
    return result_ok;
}

}  // extern "C"
