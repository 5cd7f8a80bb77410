// The contrast analysis: where the tone curve is stretched (black and white
// points) and how far it blends towards the bright or the dark curve.
#include <algorithm>
#include <cmath>

#include "adaptation/gbce_interpolation.h"
#include "adaptation/gbce_state.h"
#include "adaptation/gbce_steps.h"

namespace zo {

namespace {

// Percentiles rise with their fractions; a difference that does not is 0.
int64_t rise(uint32_t upper, uint32_t lower) {
    // Both values are widened to signed 64 bits first; an unsigned subtraction would wrap to a
    // huge number that max could not catch.
    return std::max<int64_t>(0, int64_t{upper} - int64_t{lower});
}

int64_t quotient(int64_t numerator, int64_t divisor) {
    return divisor == 0 ? 0 : numerator / divisor;
}

// The measures are Q10 and the two modes scale differently: p10 = 20 and p50 = 40 make r50 2048 as
// a ratio but 20 * 1024 / 60 = 341 as a Michelson contrast, so the knees must match the mode.
void measure(const gbce_config &config, const std::array<uint32_t, gbce_fraction_count> &p,
             gbce_measures *m) {
    const uint32_t p10 = p[gbce_p10], p50 = p[gbce_p50], p90 = p[gbce_p90], p999 = p[gbce_p999];
    if (gbce_michelson_mode(config)) {
        m->r50 = quotient(rise(p50, p10) * 1024, int64_t{p50} + p10);
        m->r90 = quotient(rise(p90, p10) * 1024, int64_t{p90} + p10);
        m->r999 = quotient(rise(p999, p90) * 1024, int64_t{p999} + p90);
    } else {
        m->r50 = quotient(int64_t{p50} * 1024, p10);
        m->r90 = quotient(int64_t{p90} * 1024, p10);
        m->r999 = quotient(int64_t{p999} * 1024, p90);
    }
    m->contrast_index = quotient(m->r90 * 255, p999);
}

int64_t black_point(const gbce_config &config, const gbce_knees &knees, const gbce_measures &m) {
    int64_t c = int64_t{m.percentiles[gbce_p_black]} - config.black_allowance;
    if (c <= 0) return 0;
    const auto [k0, k1] = knees.black;
    // Low median contrast shrinks c in 64ths. With knees 1228 and 2457, r50 = 2048 and c = 30, the
    // factor is 820 * 64 / 1229 = 42 and c becomes 30 * 42 >> 6 = 19.
    if (m.r50 < k1) c = m.r50 <= k0 ? 0 : (c * ((m.r50 - k0) * 64 / (k1 - k0))) >> 6;
    return std::min<int64_t>(c, config.max_black_point);
}

int64_t white_point(const gbce_config &config, const gbce_knees &knees, const gbce_measures &m,
                    int32_t lux, float ev_shift) {
    const auto &p = m.percentiles;
    const int64_t w = gbce_ramp(p[gbce_p_compact], p[gbce_p_spread], m.r999,
                                knees.white_fraction[0], knees.white_fraction[1]) +
                      gbce_ramp(config.white_margin_low, config.white_margin_high, m.r90,
                                knees.white_margin[0], knees.white_margin[1]);
    // A point already at full scale returns here, before the lux, exposure and minimum steps.
    if (w >= gbce_point_scale) return gbce_point_scale;
    const auto [lux_low, lux_high] = config.white_lux_range;
    int64_t d;
    // Bright scenes keep the measured point and dim ones get full scale, with a ramp between the
    // two lux bounds.
    if (lux >= int64_t{lux_high})
        d = w;
    else if (lux <= int64_t{lux_low})
        d = gbce_point_scale;
    else
        d = gbce_ramp(gbce_point_scale, w, lux, lux_low, lux_high);
    // A darker exposure asked for lifts the white point by the same stops.
    const float ev = ev_shift + config.ev_offset;
    // One stop down doubles the point: d = 100 with ev = -1 gives 200, capped at full scale. A NaN
    // fails both comparisons and leaves d alone.
    if (ev >= -10.0f && ev < 0.0f)
        d = std::min<int64_t>(gbce_point_scale,
                              static_cast<int64_t>(static_cast<float>(d) * std::exp2(-ev)));
    return std::max<int64_t>(d, config.min_white_point);
}

int64_t curve_weight(const gbce_config &config, const gbce_measures &m, int32_t lux) {
    const auto &contrast =
        gbce_michelson_mode(config) ? config.michelson_contrast_range : config.contrast_range;
    const int64_t a =
        gbce_ramp(0, 1024, lux, config.bright_lux_range[0], config.bright_lux_range[1]);
    const int64_t b = gbce_ramp(0, 1024, m.contrast_index, contrast[0], contrast[1]);
    // A rounded Q10 product, so both ramps must be above 0: 512 and 512 give 256, while 16 and 16
    // round to 0 and fall through to the dark ramp.
    const int64_t e = (a * b + 512) >> 10;
    if (e != 0) return e;
    // Not a bright contrasty scene: negative weights pick the dark curve.
    return gbce_ramp(-1024, 0, lux, config.dark_lux_range[0], config.dark_lux_range[1]);
}

}  // namespace

void gbce_measure_points(const gbce_config &config, gbce_knees &knees,
                         const std::array<uint32_t, gbce_fraction_count> &percentiles, int32_t lux,
                         float ev_shift, gbce_frame_values *values, gbce_measures *measures) {
    if (gbce_michelson_mode(config)) knees = gbce_michelson_knees;
    measures->percentiles = percentiles;
    // Fills r50, r90, r999 and the contrast index, which the three calls below read, so it has to
    // run before them.
    measure(config, percentiles, measures);
    values->black_point = static_cast<int32_t>(black_point(config, knees, *measures));
    values->white_point =
        static_cast<int32_t>(white_point(config, knees, *measures, lux, ev_shift));
    values->curve_weight = static_cast<int32_t>(curve_weight(config, *measures, lux));
}

}  // namespace zo
