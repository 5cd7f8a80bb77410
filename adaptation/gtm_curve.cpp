// The tone curve's base: a black-to-white stretch shaped by a power law, or
// for brightening gammas a power law whose shadows are lifted along a
// logarithm, and the order of the refinements that follow it.
#include <algorithm>
#include <array>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_power_kernel.h"
#include "adaptation/gtm_steps.h"
#include "adaptation/gtm_stretch_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

const std::array<float, gtm_table_size> gtm_entry_levels = [] {
    std::array<float, gtm_table_size> levels{};
    for (uint32_t i = 0; i < gtm_table_size; ++i)
        levels[i] = static_cast<float>(i) / static_cast<float>(gtm_table_top);
    return levels;
}();

const std::array<float, gtm_table_size> gtm_entry_white_gains = [] {
    std::array<float, gtm_table_size> gains{};
    for (uint32_t i = 0; i < gtm_table_size; ++i)
        gains[i] = static_cast<float>(gtm_table_top) / static_cast<float>(i);
    return gains;
}();

namespace {

constexpr float table_top = static_cast<float>(gtm_table_top);
// Gammas up to this one lift the shadows instead of darkening them.
constexpr float power_threshold = 1.0001f;

// The entries from black to white, [first, end).
struct stretch_run {
    uint32_t first = 1, end = 1;
};

// A stretch from B to B + D: 0 below black, output 1 above white, and in
// between the normalised input v, which the caller shapes into the output
// level.
stretch_run stretch_levels(float black, float span, std::span<float, gtm_table_size> lut) {
    const float x0 = table_top * black, x1 = table_top * (black + span);
    // Entries below black come first and those above white (not below black)
    // last, so each part is found from its end level and filled in a loop
    // without a branch, in lanes: the first entry not below black (i < x0 for
    // a whole i is i < ceil x0) and the first after it above white (i > x1 is
    // i > floor x1); a NaN level puts no entry below or above.
    stretch_run run;
    if (!(x0 > 1.0f))
        run.first = 1;
    else
        run.first = x0 > table_top ? gtm_table_size : static_cast<uint32_t>(std::ceil(x0));
    if (std::isnan(x1) || x1 >= table_top)
        run.end = gtm_table_size;
    else if (static_cast<float>(run.first) > x1)
        run.end = run.first;
    else
        run.end = static_cast<uint32_t>(std::floor(x1)) + 1;
    for (uint32_t i = 1; i < run.first; ++i) lut[i] = 0.0f;
    gtm_stretch_entries(black, span, run.first, run.end, lut.data());
    for (uint32_t i = run.end; i < gtm_table_size; ++i) lut[i] = gtm_entry_white_gains[i];
    return run;
}

// Entry i of the run from its shaped level: the gain that gives it at i.
void divide_by_input(std::span<float, gtm_table_size> lut, stretch_run run) {
    for (uint32_t i = run.first; i < run.end; ++i) lut[i] /= gtm_entry_levels[i];
}

// Below the knee the output follows a logarithm from the origin that meets
// the power law at the knee with its value. What depends on the knee alone
// is taken once per curve.
struct log_lift {
    float gamma, knee, slope;
    float knee_power, knee_slope;
    float lifted;  // ln(1 + c K), taken so that a small slope keeps its precision

    log_lift(float g, float k, float c)
        : gamma(g),
          knee(k),
          slope(c),
          knee_power(gtm_power(k, g)),
          knee_slope(gtm_power(k, g - 1.0f)),
          lifted(std::log1p(c * k)) {}

    bool powered(float v) const { return !(knee > 0.0f) || v >= knee; }

    float below_knee(float v) const {
        // Without a slope the logarithm's ratio is its limit, a straight line.
        const float ratio = lifted > 0.0f ? std::log1p(slope * v) / lifted : v / knee;
        return knee_power * (1.0f - gamma) * ratio * (1.0f - v / knee) + knee_slope * v;
    }
};

// The log lift over the run: the powers from the first level at the knee
// on, all at once, into `powers` (room for the table).
void lift_levels(const log_lift &lift, std::span<float, gtm_table_size> lut, stretch_run run,
                 float *powers) {
    uint32_t from = run.first;
    while (from < run.end && !lift.powered(lut[from])) ++from;
    gtm_powers(lut.data() + from, static_cast<int32_t>(run.end - from), lift.gamma, powers + from);
    for (uint32_t i = run.first; i < run.end; ++i)
        lut[i] = i >= from && lift.powered(lut[i]) ? powers[i] : lift.below_knee(lut[i]);
}

// The first entry at the black level takes a gain between none and its
// neighbour's, so the curve leaves black without a jump.
void smooth_black_boundary(const gtm_config &c, float black, std::span<float, gtm_table_size> lut) {
    const uint32_t j = gtm_position(std::ceil(table_top * black), gtm_table_top);
    if (j == 0 || j + 2 > gtm_table_top) return;
    if (lut[j + 1] < 1.0f)
        lut[j] = std::min(lut[j + 1] * c.boundary_gain_scale, c.boundary_gain_max);
    else
        lut[j] = std::max(2.0f * lut[j + 1] - lut[j + 2], 1.0f);
}

}  // namespace

void gtm_linear_stretch(float black, float span, std::span<float, gtm_table_size> lut) {
    divide_by_input(lut, stretch_levels(black, span, lut));
    lut[0] = lut[1];
}

float gtm_base_curve(const gtm_config &c, const gtm_frame_values &v,
                     std::span<float, gtm_table_size> lut) {
    const float g = v.gamma;
    const stretch_run run = stretch_levels(v.black, v.span, lut);
    if (g > power_threshold) {
        gtm_powers(lut.data() + run.first, static_cast<int32_t>(run.end - run.first), g,
                   lut.data() + run.first);
        divide_by_input(lut, run);
        lut[0] = lut[1];
        return 0.0f;
    }
    const float knee = v.black + v.knee * v.span;
    std::array<float, gtm_table_size> powers;
    lift_levels(log_lift(g, knee, c.shadow_log_slope), lut, run, powers.data());
    divide_by_input(lut, run);
    lut[0] = 0.0f;
    smooth_black_boundary(c, v.black, lut);
    return knee;
}

float gtm_effective_gamma(std::span<const float, gtm_table_size> lut, float white, float fallback) {
    const float x = white / 8.0f;
    if (!(x > 0.0f && x < 1.0f)) return fallback;
    const uint32_t i =
        gtm_position(std::round(static_cast<float>(gtm_table_size) * x), gtm_table_top);
    const float y = x * lut[i];
    const float gamma = std::log(y) / std::log(x);
    return y > 0.0f && std::isfinite(gamma) ? gamma : fallback;
}

void gtm_build_curve(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    std::span<float, gtm_table_size> lut(g->working_lut);
    v->debug[gtm_debug_knee_level] = gtm_base_curve(g->config, *v, lut);
    if (v->local_contrast) gtm_local_contrast(g, view, *v);
    gtm_apply_lux_tables(g, v);
    gtm_flatten(g, view, v);
    gtm_highlight_shoulder(g->config, *v, lut);
    g->tone_map_lut = g->working_lut;
    g->last_gamma = v->white_blend > 0.0f
                        ? gtm_effective_gamma(g->working_lut, v->white_search, v->gamma)
                        : v->gamma;
}

}  // namespace zo
