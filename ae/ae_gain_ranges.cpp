// Stage ranges as the exposure computations read them, and the orders that
// every limits record keeps between its fields.
#include <algorithm>
#include <cmath>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_numeric.h"

namespace zo {

namespace {

constexpr float smallest_gain = 1.0f / 65536.0f;
constexpr float largest_gain = 65536.0f;

// Zero, negative, infinite and NaN gains become 1, so they drop out of the products. The bounds
// keep a product of four stages between 2^-64 and 2^64, which a float holds without overflow or
// underflow to zero.
float sound_gain(float g) {
    return std::isfinite(g) && g > 0.0f ? std::clamp(g, smallest_gain, largest_gain) : 1.0f;
}

}  // namespace

// The maximum wins where the bounds cross: a range of 4 to 2 becomes 2 to 2.
stage_gain_range sound_stage_range(const stage_gain_range &range) {
    const float max = sound_gain(range.gain_max);
    return {std::min(sound_gain(range.gain_min), max), max};
}

// The totals cover all four stages, however many an exposure uses.
sound_gain_ranges sound_ranges_of(const exposure_limits &limits) {
    sound_gain_ranges r{};
    float lowest = 1.0f, highest = 1.0f;
    for (uint32_t k = 0; k < 4; ++k) {
        r.stages[k] = sound_stage_range(limits.stages[k]);
        lowest *= r.stages[k].gain_min;
        highest *= r.stages[k].gain_max;
    }
    r.minimum_total = lowest;
    r.maximum_total = highest;
    return r;
}

// The order matters: the first program gain is raised to the settled stage-0 minimum, and the
// second is then raised to the first.
void settle_gain_ranges(exposure_limits &limits) {
    for (stage_gain_range &s : limits.stages) s = sound_stage_range(s);
    // A program gain that is not a number gives way to the stage minimum.
    float &g1 = limits.program_gain_1, &g2 = limits.program_gain_2;
    if (!std::isfinite(g1) || !(g1 >= limits.stages[0].gain_min)) g1 = limits.stages[0].gain_min;
    if (!std::isfinite(g2) || !(g2 >= g1)) g2 = g1;
}

// The maximum time is applied last and so wins over a larger minimum.
void clamp_program_times(exposure_limits &l) {
    l.program_time_1 =
        std::min(std::max(l.program_time_1, l.min_exposure_time), l.max_exposure_time);
    l.program_time_2 = std::min(std::max(l.program_time_2, l.program_time_1), l.max_exposure_time);
    l.program_time_1 = std::min(l.program_time_1, l.program_time_2);
}

}  // namespace zo

extern "C" float get_minimum_total_gain(const exposure_limits *limits) {
    return limits ? zo::sound_ranges_of(*limits).minimum_total : 1.0f;
}

extern "C" float get_maximum_total_gain(const exposure_limits *limits) {
    return limits ? zo::sound_ranges_of(*limits).maximum_total : 1.0f;
}
